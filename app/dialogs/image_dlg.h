// The main dialog: the user's choices (source folder, image file, label,
// creation date and time, file-system kind), the size line, and the build run
// on a worker thread with its progress display. The window (Qt) is a thin
// layer under this class; see image_dlg_window.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/dialogs/dialog.h"
#include "app/shared/image_choices.h"
#include "platform/framework.h"
#include "platform/string_table.h"
#include "writer/image_job.h"

class CVolumeInfoDlg;

// Controls of the main dialog.
enum {
    IDC_STATUS = 1001,
    IDC_FOLDER = 1002,
    IDC_COUNTER = 1003,
    IDC_VOLUME_LABEL = 1004,
    IDC_DATE = 1006,
    IDC_TIME = 1007,
    IDC_PROGRESS = 1008,
    IDC_KIND = 1009,
    IDC_PERCENT = 1013,
    IDC_BROWSE_IMAGE = 1014,
    IDC_IMAGE_PATH = 1015,
    IDC_BROWSE_FOLDER = 1000,
    IDC_START = IDC_BUTTON_OK,   // the dialog's OK
    IDC_EXIT = IDC_BUTTON_CANCEL,  // the dialog's Cancel
};

// Menu commands.
enum {
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VOLUME_INFO = 32772,
};

// The refresh timer of the byte counter.
constexpr unsigned COUNTER_TIMER_ID = 129;
constexpr unsigned COUNTER_TIMER_PERIOD_MS = 400;

// The window of the main dialog, beyond what every dialog has.
class CImageDlgSite : public CDialogSite {
public:
    // Runs fn on the user-interface thread and returns when it has run (at
    // once when called on that thread). Every change of a control goes
    // through here.
    virtual void RunOnUiThread(const std::function<void()>& fn) = 0;
    // Sets the progress bar's position later on the user-interface thread,
    // without waiting. Callable from any thread.
    virtual void PostBarPos(int pos) = 0;

    // Called on the user-interface thread: runs work on a thread of its own
    // and returns when it has ended, while the window goes on painting and
    // taking input. Called on any other thread: runs work there.
    virtual void RunAside(const std::function<void()>& work) = 0;

    // The rest is called on the user-interface thread only.
    virtual int GetBarWidth() const = 0;
    virtual void SetBarRange(int range) = 0;
    virtual void SetBarPos(int pos) = 0;
    // Starts a periodic timer that calls OnTimer; returns its id, 0 when none
    // could be started.
    virtual unsigned StartTimer(unsigned id, unsigned periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;
    // The busy cursor, over the whole application; the end puts the focus
    // back where it was at the beginning.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Enables or greys every top-level item of the menu bar.
    virtual void EnableMenuBar(BOOL enable) = 0;
    // Holds the screen saver off; nonzero when it was active and is now held
    // off. ResumeScreenSaver undoes exactly that.
    virtual BOOL SuspendScreenSaver() = 0;
    virtual void ResumeScreenSaver() = 0;
    virtual void ActivateWindow() = 0;
    // The folder browser: path holds the folder to preselect, and the chosen
    // folder when it returns nonzero.
    virtual BOOL BrowseFolder(const CString& title, CString& path) = 0;
    // The save-as dialog; path receives the chosen file when it returns
    // nonzero.
    virtual BOOL BrowseImage(const CString& title, const CString& filter, const CString& defaultExtension,
                             const CString& initialName, CString& path) = 0;
    virtual int RunVolumeInfoDlg(CVolumeInfoDlg& dlg) = 0;
    virtual void RunAboutDlg() = 0;
};

class CImageDlg : public CDialog, public CJobObserver {
public:
    // documentsFolder: the user's documents folder, or "" when unknown.
    explicit CImageDlg(const CString& documentsFolder);
    ~CImageDlg() override;

    CImageDlgSite* GetImageSite() const { return static_cast<CImageDlgSite*>(m_pSite); }

    // --- Framework overrides and handlers (user-interface thread) ---
    BOOL OnInitDialog() override;
    void OnOK() override;      // button 1: checks and starts a build
    void OnCancel() override;  // button 2 and every close request
    void OnBrowseFolder();
    void OnBrowseImage();
    // Something dropped on the dialog or the folder box: the first path is
    // the source.
    void OnDropFiles(const CStringList& paths);
    // A path dropped on the image box: a file's path is the image's; a
    // folder gives the image's file name inside it.
    void OnDropImage(const CString& path);
    void OnKindChanged();
    void OnVolumeInfo();
    void OnAppAbout();
    void OnTimer(unsigned id);

    // --- Operations ---
    uint32_t UpdateImageSize();
    BOOL OnFolderChosen();
    BOOL IsRunning() const { return m_bRunning; }
    // A size is being computed for the idle dialog (off its thread).
    BOOL IsSizing() const { return m_bSizing; }
    // A build runs or a size is computed: the inputs take nothing.
    BOOL IsBusy() const { return m_bRunning || m_bSizing; }
    // Waits for the worker thread of the last build to end.
    void WaitForWorker();

    // --- The build run (worker thread) ---
    JobOutcome RunJob();
    void OnJobPrepare() override;
    void OnJobStart(uint64_t totalBytes) override;
    BOOL OnJobProgress(uint32_t bytes) override;
    BOOL IsStopRequested() override { return m_bCancel; }

    // Run members.
    unsigned m_nTimer = 0;                  // user-interface thread only
    std::atomic<uint64_t> m_nDoneBytes{0};  // worker writes, timer reads
    int m_nBarRange = 0;
    int m_nLastBarPos = 0;
    int m_nLastPercent = 0;
    uint64_t m_nTotalBytes = 0;
    CString m_strTotal;
    std::atomic<BOOL> m_bCancel{FALSE};   // user-interface thread writes, worker reads
    std::atomic<BOOL> m_bRunning{FALSE};  // set before the worker starts, cleared as its last act
    BOOL m_bSized = FALSE;
    BOOL m_bSizing = FALSE;               // user-interface thread only
    std::atomic<bool> m_bSizeStop{false};  // button 2 while sizing; read by the scan
    CString m_strExitCaption;              // button 2's caption before sizing

    // Members of the controls.
    CString m_strFolder;
    CString m_strImagePath;
    CString m_strStatus;
    CString m_strPercent;
    CString m_strCounter;
    int m_nKind = 0;
    CString m_strVolumeLabel;
    SYSTEMTIME m_date;
    SYSTEMTIME m_time;

protected:
    BOOL DoDataExchange(CDataExchange* pDX) override;

private:
    void SetRunning(BOOL running);
    // The look while the idle dialog computes a size: the inputs, the two
    // "..." buttons and the menu disabled, button 2 a stop button.
    void SetSizing(BOOL sizing);
    // Plans the image of the chosen folder and kind: the size line, or the
    // failure's status. Returns the sectors, 0 on failure.
    uint32_t PlanSize(CString* pStatus);
    uint32_t PlanSizeOrThrow(CString* pStatus);
    BOOL SuspendScreenSaverAndMenu();
    void RestoreScreenSaverAndMenu(BOOL saverWasOn);
    // The messages of the run, or the closing text of its outcome (built or
    // stopped). leftOut: what the build's scan left out, shown below the
    // closing text. outputNote: where a run that did not complete left the
    // image's name.
    void ShowEndMessages(JobOutcome outcome, const std::vector<LeftOutEntry>& leftOut, const CString& outputNote);
    void UpdateByteCounter();
    void ShowText(int id, const CString& text);

    std::thread m_worker;
};

// The worker thread's body: runs the dialog's build.
unsigned WorkerThreadProc(CImageDlg* pDlg);

