// The Qt side of a dialog: finds every control by its numeric id (the
// control's objectName) and carries out the data exchange on it.
#pragma once

#include <map>

#include <QDialog>
#include <QString>
#include <QValidator>

#include "app/dialogs/dialog.h"

class QLineEdit;

QString ToQString(const CString& text);
CString FromQString(const QString& text);

// Limits what can be typed into an edit box to a width in the bytes of a
// double-byte code page (DoubleByteWidth). A longer text set by the program
// is kept (and may be made shorter by the user), only typing beyond the
// limit is refused.
class CLimitValidator : public QValidator {
public:
    CLimitValidator(QObject* parent, int limit);
    State validate(QString& input, int& pos) const override;
    // The text the program has just put into the box.
    void Reset(const QString& text) { m_last = text; }
    int GetLimit() const { return m_nLimit; }

private:
    int Measure(const QString& text) const;

    int m_nLimit;
    mutable QString m_last;
};

// Control access by id on a window's children.
class CQtControls {
public:
    explicit CQtControls(QWidget* root) : m_pRoot(root) {}

    QWidget* Item(int id) const;
    CString GetItemText(int id) const;
    void SetItemText(int id, const CString& text);
    int GetItemIndex(int id) const;
    void SetItemIndex(int id, int index);
    void GetItemDateTime(int id, SYSTEMTIME* pTime) const;
    void SetItemDateTime(int id, const SYSTEMTIME& time);
    BOOL IsEditBox(int id) const;
    void LimitItemText(int id, int width);
    void FocusItem(int id, BOOL selectAll);
    void EnableItem(int id, BOOL enable);

private:
    QWidget* m_pRoot;
    // The whole record each date or time picker holds; the picker shows and
    // edits only its date or its time of day.
    std::map<int, SYSTEMTIME> m_records;
};

// A QDialog that is the site of a dialog's logic. Escape, the close box and
// button 2 go to the logic's OnCancel, which decides whether the window
// closes.
template <class Site>
class CQtDialog : public QDialog, public Site {
public:
    CQtDialog(CDialog* pLogic, QWidget* parent) : QDialog(parent), m_controls(this), m_pLogic(pLogic)
    {
        pLogic->SetSite(this);
    }
    ~CQtDialog() override
    {
        if (m_pLogic->GetSite() == this)
            m_pLogic->SetSite(nullptr);
    }

    CString GetItemText(int id) const override { return m_controls.GetItemText(id); }
    void SetItemText(int id, const CString& text) override { m_controls.SetItemText(id, text); }
    int GetItemIndex(int id) const override { return m_controls.GetItemIndex(id); }
    void SetItemIndex(int id, int index) override { m_controls.SetItemIndex(id, index); }
    void GetItemDateTime(int id, SYSTEMTIME* pTime) const override { m_controls.GetItemDateTime(id, pTime); }
    void SetItemDateTime(int id, const SYSTEMTIME& time) override { m_controls.SetItemDateTime(id, time); }
    BOOL IsEditBox(int id) const override { return m_controls.IsEditBox(id); }
    void LimitItemText(int id, int width) override { m_controls.LimitItemText(id, width); }
    void FocusItem(int id, BOOL selectAll) override { m_controls.FocusItem(id, selectAll); }
    void EnableItem(int id, BOOL enable) override { m_controls.EnableItem(id, enable); }
    void EndDialog(int result) override { done(result); }

    void accept() override { m_pLogic->OnOK(); }
    void reject() override { m_pLogic->OnCancel(); }

protected:
    CQtControls m_controls;
    CDialog* m_pLogic;
};
