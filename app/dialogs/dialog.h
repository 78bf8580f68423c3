// A small dialog framework under the application's dialogs: the window side
// of a dialog (CDialogSite), the data exchange between a dialog's members and
// its controls with its validation messages (CDataExchange, DDX_ and DDV_),
// and the base of the dialogs' logic (CDialog).
//
// Nothing here knows the window system: the Qt layer implements CDialogSite,
// addressing every control by its numeric id.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/framework.h"
#include "platform/string_table.h"

// Dialog results, and the ids of the buttons that give them.
enum { DIALOG_OK = 1, DIALOG_CANCEL = 2 };
enum { IDC_BUTTON_OK = 1, IDC_BUTTON_CANCEL = 2 };

// The window of a dialog, as its logic sees it. Called on the user-interface
// thread only.
class CDialogSite {
public:
    virtual ~CDialogSite() = default;

    virtual CString GetItemText(int id) const = 0;
    virtual void SetItemText(int id, const CString& text) = 0;
    // Selected index of a drop-down list, -1 when none is selected.
    virtual int GetItemIndex(int id) const = 0;
    virtual void SetItemIndex(int id, int index) = 0;
    // Date and time pickers: the whole record the picker holds.
    virtual void GetItemDateTime(int id, SYSTEMTIME* pTime) const = 0;
    virtual void SetItemDateTime(int id, const SYSTEMTIME& time) = 0;
    virtual BOOL IsEditBox(int id) const = 0;
    // Limits what can be typed into an edit box to a width in the bytes of a
    // double-byte code page (DoubleByteWidth); a text set by the program is
    // not cut.
    virtual void LimitItemText(int id, int width) = 0;
    // Puts the focus on a control; selectAll selects an edit box's text.
    virtual void FocusItem(int id, BOOL selectAll) = 0;
    virtual void EnableItem(int id, BOOL enable) = 0;
    // Closes the dialog with the result.
    virtual void EndDialog(int result) = 0;
};

// One run of a dialog's DoDataExchange in one direction.
class CDataExchange {
public:
    CDataExchange(CDialogSite* pSite, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pSite(pSite) {}

    void PrepareCtrl(int id)
    {
        m_idLastControl = id;
        m_bEditLastControl = FALSE;
    }
    void PrepareEditCtrl(int id)
    {
        m_idLastControl = id;
        m_bEditLastControl = TRUE;
    }
    // Shows a validation text in a warning box, puts the focus back on the
    // control exchanged last (an edit box with its text selected) and
    // returns FALSE, which stops the exchange.
    BOOL Fail(const CString& text);

    BOOL m_bSaveAndValidate;
    CDialogSite* m_pSite;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

// Every exchange function returns FALSE when a check failed (the message has
// then been shown); the caller stops its exchange there.

// Texts of edit boxes and static texts.
BOOL DDX_Text(CDataExchange* pDX, int id, CString& value);
// A 16-bit signed number in an edit box: a whole decimal number from -32768
// to 32767, spaces and tabs around it allowed; anything else (also an empty
// box) is refused with IDS_PARSE_INT.
BOOL DDX_Text(CDataExchange* pDX, int id, int16_t& value);
BOOL DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// A check box: its index is 1 when checked, 0 when not.
BOOL DDX_Check(CDataExchange* pDX, int id, BOOL& checked);
BOOL ExchangeDateTime(CDataExchange* pDX, int id, SYSTEMTIME* pTime);

// At most nBytes bytes as a double-byte code page counts them (saving:
// DoubleByteWidth, 1 for ASCII and half-width katakana, 2 for any other
// character); limits the edit box's typing to as many (loading).
BOOL DDV_MaxChars(CDataExchange* pDX, const CString& value, int nBytes);
// At most nChars UTF-16 units (saving); limits the edit box's typing to a
// width of 2 * nChars (loading), so that nChars double-byte characters fit.
BOOL DDV_MaxUcs2Chars(CDataExchange* pDX, const CString& value, int nChars);
// minValue <= value <= maxValue when saving, else IDS_PARSE_INT_RANGE.
BOOL DDV_MinMaxShort(CDataExchange* pDX, int16_t value, int16_t minValue, int16_t maxValue);

// Parses a whole decimal number from -32768 to 32767 with optional spaces or
// tabs around it. False for anything else.
bool ParseShort(const CString& text, int16_t* pValue);

// The logic of one dialog: its members, its data exchange and its handlers.
class CDialog {
public:
    CDialog() = default;
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    void SetSite(CDialogSite* pSite) { m_pSite = pSite; }
    CDialogSite* GetSite() const { return m_pSite; }

    // Saving (controls into members, with the checks) or loading. Saving
    // returns FALSE when a check failed; the members exchanged before it keep
    // their new values, the rest are not saved.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Called by the window once its controls exist: loads the controls.
    virtual BOOL OnInitDialog();
    // Button 1 and button 2 (and every close request).
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual BOOL DoDataExchange(CDataExchange* pDX) = 0;
    void EndDialog(int result);

    CDialogSite* m_pSite = nullptr;
};
