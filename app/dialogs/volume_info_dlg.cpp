#include "app/dialogs/volume_info_dlg.h"

#include <iterator>

#include "app/dialogs/image_app.h"
#include "core/volume_settings.h"
#include "platform/clock.h"
#include "udf/descriptor_tag.h"

namespace {

// One date row: six boxes, year to second, each checked after it is read.
BOOL ExchangeDateRow(CDataExchange* pDX, int firstId, SYSTEMTIME& t)
{
    struct Field {
        uint16_t SYSTEMTIME::*member;
        int16_t minValue;
        int16_t maxValue;
        bool bRange;
    };
    static const Field fields[] = {
        {&SYSTEMTIME::wYear, 0, 0, false},  {&SYSTEMTIME::wMonth, 0, 12, true},
        {&SYSTEMTIME::wDay, 0, 31, true},   {&SYSTEMTIME::wHour, 0, 23, true},
        {&SYSTEMTIME::wMinute, 0, 60, true}, {&SYSTEMTIME::wSecond, 0, 60, true},
    };
    static_assert(std::size(fields) == DATE_ROW_BOXES, "one field per box of the row, from DATE_ROW_YEAR");
    int id = firstId;
    for (const Field& f : fields) {
        // Edited as signed 16-bit numbers, stored bit for bit.
        int16_t value = static_cast<int16_t>(t.*f.member);
        if (!DDX_Text(pDX, id, value))
            return FALSE;
        if (pDX->m_bSaveAndValidate)
            t.*f.member = static_cast<uint16_t>(value);
        if (f.bRange && !DDV_MinMaxShort(pDX, value, f.minValue, f.maxValue))
            return FALSE;
        ++id;
    }
    return TRUE;
}

}  // namespace

BOOL CVolumeInfoDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_ROCK_RIDGE, m_bRockRidge);  // never refused: before the boxes a check focuses
    DDX_Text(pDX, IDC_SYSTEM_ID, m_strSystemId);
    DDX_Text(pDX, IDC_VOLUME_SET, m_strVolumeSet);
    if (!DDV_MaxUcs2Chars(pDX, m_strVolumeSet, VOLUME_SET_MAX_CHARS))
        return FALSE;
    DDX_Text(pDX, IDC_PUBLISHER, m_strPublisher);
    if (!DDV_MaxUcs2Chars(pDX, m_strPublisher, DESCRIPTOR_TEXT_MAX_CHARS))
        return FALSE;
    DDX_Text(pDX, IDC_PREPARER, m_strPreparer);
    if (!DDV_MaxUcs2Chars(pDX, m_strPreparer, DESCRIPTOR_TEXT_MAX_CHARS))
        return FALSE;
    DDX_Text(pDX, IDC_APPLICATION, m_strApplication);
    if (!DDV_MaxUcs2Chars(pDX, m_strApplication, DESCRIPTOR_TEXT_MAX_CHARS))
        return FALSE;
    DDX_Text(pDX, IDC_COPYRIGHT_FILE, m_strCopyrightFile);
    DDX_Text(pDX, IDC_ABSTRACT_FILE, m_strAbstractFile);
    DDX_Text(pDX, IDC_BIBLIOGRAPHIC_FILE, m_strBibliographicFile);
    DDX_Text(pDX, IDC_UDF_IMPL_ID, m_strUdfImplId);
    if (!DDV_MaxChars(pDX, m_strUdfImplId, UDF_IMPL_NAME_MAX))
        return FALSE;
    if (!DDX_Text(pDX, IDC_VOLUME_SEQUENCE, m_nVolumeSequence))
        return FALSE;
    if (!DDX_Text(pDX, IDC_VOLUME_SET_SIZE, m_nVolumeSetSize))
        return FALSE;
    return ExchangeDateRow(pDX, IDC_CREATION_YEAR, m_creationTime) &&
           ExchangeDateRow(pDX, IDC_MODIFICATION_YEAR, m_modificationTime) &&
           ExchangeDateRow(pDX, IDC_EXPIRATION_YEAR, m_expirationTime) &&
           ExchangeDateRow(pDX, IDC_EFFECTIVE_YEAR, m_effectiveTime);
}

BOOL CVolumeInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CVolumeSettings& s = g_volumeSettings;
    m_strSystemId = s.m_strSystemId;
    m_strVolumeSet = s.m_strVolumeSet;
    m_strPublisher = s.m_strPublisher;
    m_strPreparer = s.m_strPreparer;
    m_strApplication = s.m_strApplication;
    m_strCopyrightFile = s.m_strCopyrightFile;
    m_strAbstractFile = s.m_strAbstractFile;
    m_strBibliographicFile = s.m_strBibliographicFile;
    m_nVolumeSetSize = static_cast<int16_t>(s.m_nVolumeSetSize);
    m_nVolumeSequence = static_cast<int16_t>(s.m_nVolumeSequence);
    CopyDateAndTime(&m_modificationTime, s.m_modificationTime);
    CopyDateAndTime(&m_expirationTime, s.m_expirationTime);
    CopyDateAndTime(&m_effectiveTime, s.m_effectiveTime);
    // Without a stored creation date the row keeps the main dialog's date
    // and time.
    if (!IsDateUnset(&s.m_creationTime))
        CopyDateAndTime(&m_creationTime, s.m_creationTime);
    m_strUdfImplId = s.m_strUdfImplId;
    m_bRockRidge = s.m_nRockRidge != ROCK_RIDGE_OFF ? TRUE : FALSE;
    UpdateData(FALSE);
    m_pSite->EnableItem(IDC_ROCK_RIDGE, m_nKind == FS_JOLIET || m_nKind == FS_UDF_BRIDGE);
    return TRUE;
}

void CVolumeInfoDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    StoreSettings();
    CDialog::OnOK();
}

void CVolumeInfoDlg::OnSetDefault()
{
    if (!UpdateData(TRUE))
        return;
    StoreSettings();
    CreateIniFolder(GetProfilePath());
    g_volumeSettings.SaveProfile(GetProfilePath());
}

void CVolumeInfoDlg::StoreSettings()
{
    CVolumeSettings& s = g_volumeSettings;
    s.m_strSystemId = m_strSystemId;
    s.m_strVolumeSet = m_strVolumeSet;
    s.m_strPublisher = m_strPublisher;
    s.m_strPreparer = m_strPreparer;
    s.m_strApplication = m_strApplication;
    s.m_strCopyrightFile = m_strCopyrightFile;
    s.m_strAbstractFile = m_strAbstractFile;
    s.m_strBibliographicFile = m_strBibliographicFile;
    s.m_nVolumeSetSize = static_cast<uint16_t>(m_nVolumeSetSize);
    s.m_nVolumeSequence = static_cast<uint16_t>(m_nVolumeSequence);
    CopyDateAndTime(&s.m_creationTime, m_creationTime);
    CopyDateAndTime(&s.m_modificationTime, m_modificationTime);
    CopyDateAndTime(&s.m_expirationTime, m_expirationTime);
    CopyDateAndTime(&s.m_effectiveTime, m_effectiveTime);
    s.m_strUdfImplId = m_strUdfImplId;
    // Checked keeps a rational Rock Ridge (-r, or the INI file) as it is.
    if (!m_bRockRidge)
        s.m_nRockRidge = ROCK_RIDGE_OFF;
    else if (s.m_nRockRidge == ROCK_RIDGE_OFF)
        s.m_nRockRidge = ROCK_RIDGE_AS_FOUND;
}
