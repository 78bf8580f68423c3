// The main dialog's window: the controls of template 102 with their ids as
// object names, the menu, dropping, the refresh timer and the user-interface
// thread's side of the build run. The logic lives in CImageDlg.
#pragma once

#include <functional>

#include <QPointer>
#include <QTimer>

#include "app/dialogs/image_dlg.h"
#include "app/gui/qt_dialog.h"
#include "app/gui/screen_saver.h"

class QMenuBar;
class QMimeData;
class QProgressBar;

// Answers the folder browser (command IDC_BROWSE_FOLDER) or the save-as
// dialog (IDC_BROWSE_IMAGE) instead of opening it; for tests and scripts.
// Returns nonzero with path set for a choice, 0 for a cancel.
typedef std::function<BOOL(int command, CString& path)> FileChooserHook;
FileChooserHook SetFileChooserHook(FileChooserHook hook);

class CImageDlgWindow : public CQtDialog<CImageDlgSite> {
public:
    CImageDlgWindow(CImageDlg* pDlg, QWidget* parent = nullptr);
    ~CImageDlgWindow() override;

    CImageDlg* GetDlg() const { return m_pDlg; }

    // CImageDlgSite
    void RunOnUiThread(const std::function<void()>& fn) override;
    void RunAside(const std::function<void()>& work) override;
    void PostBarPos(int pos) override;
    int GetBarWidth() const override;
    void SetBarRange(int range) override;
    void SetBarPos(int pos) override;
    unsigned StartTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void EnableMenuBar(BOOL enable) override;
    BOOL SuspendScreenSaver() override;
    void ResumeScreenSaver() override;
    void ActivateWindow() override;
    BOOL BrowseFolder(const CString& title, CString& path) override;
    BOOL BrowseImage(const CString& title, const CString& filter, const CString& defaultExtension,
                     const CString& initialName, CString& path) override;
    int RunVolumeInfoDlg(CVolumeInfoDlg& dlg) override;
    void RunAboutDlg() override;

protected:
    // Drops on the folder box and the image box.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();

    CImageDlg* m_pDlg;
    QMenuBar* m_pMenuBar = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QTimer m_timer;
    // Where the focus was when the busy cursor came.
    QPointer<QWidget> m_pFocusBeforeBusy;
    unsigned m_nTimerId = 0;
    CScreenSaverInhibitor m_screenSaver;
};

// Turns a filter text of "description|patterns|..." pairs (patterns
// separated by ";", the whole ended by "||") into Qt's name filters.
QStringList NameFiltersFromText(const CString& filter);

// The local paths a drop carries (file URLs only), in their order; empty
// when it carries none.
CStringList LocalPathsOf(const QMimeData* mime);
