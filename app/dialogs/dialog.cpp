#include "app/dialogs/dialog.h"

#include <string>

#include "platform/check.h"
#include "platform/hooks.h"
#include "platform/string_table.h"
#include "platform/text.h"

BOOL CDataExchange::Fail(const CString& text)
{
    ShowMessageBox(text, GetAppTitle(), MB_ICON_WARNING, MB_BUTTONS_OK);
    if (m_idLastControl != 0)
        m_pSite->FocusItem(m_idLastControl, m_bEditLastControl);
    return FALSE;
}

bool ParseShort(const CString& text, int16_t* pValue)
{
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t digitsBegin = i;
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > 32768)
            return false;
        ++i;
    }
    if (i == digitsBegin)
        return false;
    skipBlanks();
    if (i != text.size())
        return false;
    if (negative)
        value = -value;
    if (value < -32768 || value > 32767)
        return false;
    *pValue = static_cast<int16_t>(value);
    return true;
}

BOOL DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pSite->GetItemText(id);
    else
        pDX->m_pSite->SetItemText(id, value);
    return TRUE;
}

BOOL DDX_Text(CDataExchange* pDX, int id, int16_t& value)
{
    pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        pDX->m_pSite->SetItemText(id, std::to_string(value));
        return TRUE;
    }
    int16_t parsed = 0;
    if (!ParseShort(pDX->m_pSite->GetItemText(id), &parsed))
        return pDX->Fail(LoadText(IDS_PARSE_INT));
    value = parsed;
    return TRUE;
}

BOOL DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        index = pDX->m_pSite->GetItemIndex(id);
    else
        pDX->m_pSite->SetItemIndex(id, index);
    return TRUE;
}

BOOL ExchangeDateTime(CDataExchange* pDX, int id, SYSTEMTIME* pTime)
{
    pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        pDX->m_pSite->GetItemDateTime(id, pTime);
    else
        pDX->m_pSite->SetItemDateTime(id, *pTime);
    return TRUE;
}

BOOL DDV_MaxChars(CDataExchange* pDX, const CString& value, int nBytes)
{
    if (pDX->m_bSaveAndValidate) {
        if (DoubleByteWidth(value) > nBytes)
            return pDX->Fail(FormatText(LoadText(IDS_PARSE_STRING_SIZE), {std::to_string(nBytes)}));
    } else if (pDX->m_idLastControl != 0 && pDX->m_bEditLastControl) {
        pDX->m_pSite->LimitItemText(pDX->m_idLastControl, nBytes);
    }
    return TRUE;
}

BOOL DDV_MaxUcs2Chars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (pDX->m_bSaveAndValidate) {
        if (CountUtf16Units(value) > nChars)
            return pDX->Fail(FormatText(LoadText(IDS_PARSE_STRING_SIZE), {std::to_string(nChars)}));
    } else if (pDX->m_idLastControl != 0 && pDX->m_bEditLastControl &&
               pDX->m_pSite->IsEditBox(pDX->m_idLastControl)) {
        pDX->m_pSite->LimitItemText(pDX->m_idLastControl, 2 * nChars);
    }
    return TRUE;
}

BOOL DDV_MinMaxShort(CDataExchange* pDX, int16_t value, int16_t minValue, int16_t maxValue)
{
    INTERNAL_CHECK(minValue <= maxValue);
    if (pDX->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        return pDX->Fail(FormatText(LoadText(IDS_PARSE_INT_RANGE),
                                           {std::to_string(minValue), std::to_string(maxValue)}));
    }
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    INTERNAL_CHECK(m_pSite != nullptr);
    CDataExchange dx(m_pSite, bSaveAndValidate);
    return DoDataExchange(&dx);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(DIALOG_OK);
}

void CDialog::OnCancel()
{
    EndDialog(DIALOG_CANCEL);
}

void CDialog::EndDialog(int result)
{
    INTERNAL_CHECK(m_pSite != nullptr);
    m_pSite->EndDialog(result);
}
