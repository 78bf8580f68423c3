#include "app/dialogs/image_dlg.h"

#include <cassert>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "app/dialogs/volume_info_dlg.h"
#include "app/shared/progress_text.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/hooks.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

// The controls that a build disables.
const int RUN_LOCKED_CONTROLS[] = {IDC_START,        IDC_IMAGE_PATH, IDC_FOLDER, IDC_VOLUME_LABEL,
                                   IDC_KIND,         IDC_DATE,       IDC_TIME};

// Looks up exactly one path (a trailing "/" is ignored). False when it is
// not there.
bool LookUpPath(const CString& path, FoundEntry* pEntry)
{
    CString lookup = path;
    while (lookup.size() > 1 && lookup.back() == '/')
        lookup.pop_back();
    if (lookup.empty())
        return false;
    CFileFind find;
    if (!find.FindFile(lookup))
        return false;
    find.FindNextFile();
    *pEntry = find.GetEntry();
    return true;
}

}  // namespace

// --- Free helpers ---

unsigned WorkerThreadProc(CImageDlg* pDlg)
{
    pDlg->RunJob();
    return 0;
}

// --- Construction ---

CImageDlg::CImageDlg(const CString& documentsFolder)
    : m_strFolder(documentsFolder), m_strImagePath(documentsFolder)
{
    SYSTEMTIME now;
    if (TimeToLocalSystemTime(CTime::GetCurrentTime(), &now))
        CopyDatePart(&m_date, now);
}

CImageDlg::~CImageDlg()
{
    WaitForWorker();
}

void CImageDlg::WaitForWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// --- Data exchange and the idle dialog ---

BOOL CImageDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_FOLDER, m_strFolder);
    DDX_Text(pDX, IDC_IMAGE_PATH, m_strImagePath);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_PERCENT, m_strPercent);
    DDX_Text(pDX, IDC_COUNTER, m_strCounter);
    DDX_CBIndex(pDX, IDC_KIND, m_nKind);
    DDX_Text(pDX, IDC_VOLUME_LABEL, m_strVolumeLabel);
    if (!DDV_MaxUcs2Chars(pDX, m_strVolumeLabel, VOLUME_LABEL_MAX_CHARS))
        return FALSE;
    ExchangeDateTime(pDX, IDC_DATE, &m_date);
    ExchangeDateTime(pDX, IDC_TIME, &m_time);
    return TRUE;
}

BOOL CImageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CImageDlgSite* site = GetImageSite();
    m_nBarRange = site->GetBarWidth();
    m_nLastBarPos = 0;
    site->SetBarRange(m_nBarRange);
    site->SetBarPos(0);
    return TRUE;
}

BOOL CImageDlg::OnFolderChosen()
{
    FoundEntry entry;
    if (!LookUpPath(m_strFolder, &entry))
        return FALSE;
    m_strVolumeLabel = LabelFromName(entry.strName);
    SYSTEMTIME created;
    if (TimeToLocalSystemTime(SourceDateEpochOr(entry.creationTime), &created))
        SplitDateAndTime(created, &m_date, &m_time);
    // The folder, label, date and time show while their size is computed.
    UpdateData(FALSE);
    if (UpdateImageSize() > 0)
        m_bSized = TRUE;
    return TRUE;
}

uint32_t CImageDlg::PlanSize(CString* pStatus)
{
    try {
        return PlanSizeOrThrow(pStatus);
    } catch (...) {
        // An internal error or a shortage of memory: said at the end of the
        // next run, as the plan's own messages are.
        g_messageList.AddCaughtException();
        *pStatus = LoadText(IDS_SIZE_FAILED);
        return 0;
    }
}

uint32_t CImageDlg::PlanSizeOrThrow(CString* pStatus)
{
    CImageBuilder builder;
    // An image file inside the source folder is left out, as the build
    // leaves it out.
    if (!m_strImagePath.empty())
        builder.SetExcludedFile(WithImageExtension(m_strImagePath));
    g_volumeSettings.ApplyLabelAndDate(m_strVolumeLabel, &m_date, &m_time);
    // What the build refuses (names the formats cannot hold, files that
    // cannot be read) fails the size line too.
    const CStepOutcome planned = builder.PlanAndCheck(m_strFolder, m_nKind);
    if (planned) {
        *pStatus = ImageSizeAndFitText(builder);
        return builder.m_nTotalSectors;
    }
    *pStatus = LoadText(planned.Stopped() ? IDS_STOPPED : IDS_SIZE_FAILED);
    return 0;
}

uint32_t CImageDlg::UpdateImageSize()
{
    CImageDlgSite* site = GetImageSite();
    // The idle dialog sizes off its thread with the inputs locked; a build
    // sizes again on its own worker, its inputs still locked by the run.
    const bool bAside = !m_bRunning;
    site->RunOnUiThread([&] {
        if (bAside)
            SetSizing(TRUE);
        else
            site->BeginWaitCursor();
        ShowText(IDC_STATUS, m_strStatus = LoadText(IDS_SIZING));
    });
    uint32_t sectors = 0;
    CString status;
    if (bAside) {
        // Button 2 stops the scan as a stop of the command line does.
        m_bSizeStop = false;
        SetStopRequestFlag(&m_bSizeStop);
        site->RunAside([&] { sectors = PlanSize(&status); });
        SetStopRequestFlag(nullptr);
        if (m_bSizeStop) {
            // A stopped scan leaves no size (and reports nothing).
            sectors = 0;
            status = LoadText(IDS_STOPPED);
        }
    } else {
        sectors = PlanSize(&status);
    }
    site->RunOnUiThread([&] {
        ShowText(IDC_STATUS, m_strStatus = status);
        if (bAside)
            SetSizing(FALSE);
        else
            site->EndWaitCursor();
    });
    return sectors;
}

void CImageDlg::SetSizing(BOOL sizing)
{
    CImageDlgSite* site = GetImageSite();
    if (sizing)
        site->BeginWaitCursor();
    m_bSizing = sizing;
    if (sizing)
        m_strExitCaption = site->GetItemText(IDC_EXIT);
    ShowText(IDC_EXIT, sizing ? LoadText(IDS_STOP) : m_strExitCaption);
    for (int id : RUN_LOCKED_CONTROLS)
        site->EnableItem(id, !sizing);
    site->EnableItem(IDC_BROWSE_FOLDER, !sizing);
    site->EnableItem(IDC_BROWSE_IMAGE, !sizing);
    site->EnableMenuBar(!sizing);
    if (!sizing)
        site->EndWaitCursor();
}

void CImageDlg::OnBrowseFolder()
{
    if (IsBusy())
        return;
    UpdateData(TRUE);
    CString path = m_strFolder;
    if (GetImageSite()->BrowseFolder(LoadText(IDS_FOLDER_TITLE), path)) {
        m_strFolder = path;
        OnFolderChosen();
    }
    UpdateData(FALSE);
}

void CImageDlg::OnDropFiles(const CStringList& paths)
{
    if (IsBusy())
        return;
    CImageDlgSite* site = GetImageSite();
    site->ActivateWindow();
    if (!paths.empty()) {
        // What was typed into the other boxes is kept, as with browsing.
        UpdateData(TRUE);
        m_strFolder = paths.front();
        OnFolderChosen();
        UpdateData(FALSE);
    }
    site->ActivateWindow();
}

void CImageDlg::OnDropImage(const CString& path)
{
    if (IsBusy() || path.empty())
        return;
    UpdateData(TRUE);
    FoundEntry entry;
    if (LookUpPath(path, &entry) && entry.bDirectory) {
        // The name the box held (or the save dialog's first name) in the
        // dropped folder.
        CString name = m_strImagePath.substr(m_strImagePath.rfind('/') + 1);
        FoundEntry held;
        if (name.empty() || (LookUpPath(m_strImagePath, &held) && held.bDirectory))
            name = "image.iso";
        CString folder = path;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        m_strImagePath = (folder == "/" ? folder : folder + "/") + name;
    } else {
        m_strImagePath = path;
    }
    UpdateData(FALSE);
}

void CImageDlg::OnBrowseImage()
{
    if (IsBusy())
        return;
    UpdateData(TRUE);
    CString path;
    if (GetImageSite()->BrowseImage(LoadText(IDS_IMAGE_TITLE), LoadText(IDS_IMAGE_FILTER), "iso", "image.iso", path))
        m_strImagePath = path;
    UpdateData(FALSE);
}

void CImageDlg::OnKindChanged()
{
    if (IsBusy() || !m_bSized)
        return;
    UpdateData(TRUE);
    UpdateImageSize();
}

void CImageDlg::OnOK()
{
    if (IsBusy())
        return;
    if (!UpdateData(TRUE))
        return;
    FoundEntry entry;
    if (!LookUpPath(m_strFolder, &entry))
        return;
    m_strImagePath = WithImageExtension(m_strImagePath);
    CreateImageFolder(m_strImagePath);  // a failure shows when the image is created
    WaitForWorker();
    // The running state is set here, before the worker exists, so that a
    // close request from now on only asks the run to stop.
    m_bCancel = FALSE;
    m_bRunning = TRUE;
    try {
        m_worker = std::thread(WorkerThreadProc, this);
    } catch (const std::system_error&) {
        m_bRunning = FALSE;
    }
}

void CImageDlg::OnCancel()
{
    if (m_bSizing)
        m_bSizeStop = true;  // ends the sizing; the dialog stays
    else if (!m_bRunning)
        CDialog::OnCancel();
    else
        m_bCancel = TRUE;
}

void CImageDlg::OnVolumeInfo()
{
    if (IsBusy())
        return;
    UpdateData(TRUE);
    CVolumeInfoDlg dlg;
    dlg.m_nKind = m_nKind;
    CopyDatePart(&dlg.m_creationTime, m_date);
    CopyTimePart(&dlg.m_creationTime, m_time);
    if (GetImageSite()->RunVolumeInfoDlg(dlg) != DIALOG_OK)
        return;
    if (!IsDateUnset(&dlg.m_creationTime))
        SplitDateAndTime(dlg.m_creationTime, &m_date, &m_time);
    UpdateData(FALSE);
}

void CImageDlg::OnAppAbout()
{
    GetImageSite()->RunAboutDlg();
}

void CImageDlg::OnTimer(unsigned)
{
    if (m_nTimer != 0)
        UpdateByteCounter();
}

void CImageDlg::ShowText(int id, const CString& text)
{
    m_pSite->SetItemText(id, text);
}

// --- The build run ---

JobOutcome CImageDlg::RunJob()
{
    // m_bCancel and m_bRunning were set by OnOK before this thread started.
    CImageDlgSite* site = GetImageSite();
    SetRunning(TRUE);
    BOOL saverWasOn = SuspendScreenSaverAndMenu();
    g_volumeSettings.ApplyLabelAndDate(m_strVolumeLabel, &m_date, &m_time);

    auto job = std::make_unique<CImageJob>(this);
    const JobOutcome outcome = job->Run(m_strFolder, m_strImagePath, m_nKind);

    // The timer is stopped on the user-interface thread, where its ticks run,
    // so no tick can overlap the final counter update below.
    site->RunOnUiThread([&] {
        if (m_nTimer != 0) {
            site->KillTimer(m_nTimer);
            m_nTimer = 0;
        }
    });
    UpdateByteCounter();
    // Where a run that did not complete left the image's name.
    const CString outputNote = job->OutputNoteText(m_strImagePath);
    if (outcome == JobOutcome::FAILED) {
        g_messageList.Add(IDS_FAILED);
        if (!outputNote.empty())
            g_messageList.AddText(outputNote);
    }
    ShowEndMessages(outcome, job->m_leftOut, outputNote);
    job.reset();
    // The size is computed again while the inputs and the menu are still
    // locked, so nothing on the user-interface thread can change what it
    // reads. Then the idle look returns in one step on that thread, and the
    // running state ends with it: this thread touches the dialog no more.
    UpdateImageSize();
    site->RunOnUiThread([&] {
        RestoreScreenSaverAndMenu(saverWasOn);
        SetRunning(FALSE);
        m_bRunning = FALSE;
    });
    return outcome;
}

void CImageDlg::SetRunning(BOOL running)
{
    CImageDlgSite* site = GetImageSite();
    site->RunOnUiThread([&] {
        ShowText(IDC_EXIT, LoadText(running ? IDS_STOP : IDS_EXIT));
        for (int id : RUN_LOCKED_CONTROLS)
            site->EnableItem(id, !running);
        if (running)
            return;
        ShowText(IDC_STATUS, m_strStatus);
        ShowText(IDC_COUNTER, m_strCounter = CString());
        ShowText(IDC_PERCENT, m_strPercent = CString());
        site->SetBarPos(0);
    });
}

BOOL CImageDlg::SuspendScreenSaverAndMenu()
{
    CImageDlgSite* site = GetImageSite();
    BOOL saverWasOn = FALSE;
    site->RunOnUiThread([&] {
        saverWasOn = site->SuspendScreenSaver();
        site->EnableMenuBar(FALSE);
    });
    return saverWasOn;
}

void CImageDlg::RestoreScreenSaverAndMenu(BOOL saverWasOn)
{
    CImageDlgSite* site = GetImageSite();
    site->RunOnUiThread([&] {
        if (saverWasOn)
            site->ResumeScreenSaver();
        site->EnableMenuBar(TRUE);
    });
}

void CImageDlg::ShowEndMessages(JobOutcome outcome, const std::vector<LeftOutEntry>& leftOut,
                                const CString& outputNote)
{
    // The box is shown on the user-interface thread while this thread waits,
    // so the dialog keeps its running look until it is closed.
    GetImageSite()->RunOnUiThread([&] {
        if (g_messageList.Show() != 0)
            return;
        Beep();
        CString text = LoadText(outcome == JobOutcome::STOPPED ? IDS_STOPPED : IDS_DONE);
        if (!outputNote.empty())
            text += "\n" + outputNote;
        const CString summary = LeftOutSummary(leftOut, END_BOX_LEFT_OUT_NAMES);
        if (!summary.empty())
            text += "\n\n" + summary;
        ShowMessageBox(text, GetAppTitle(), MB_ICON_NONE, MB_BUTTONS_OK);
    });
}

void CImageDlg::UpdateByteCounter()
{
    GetImageSite()->RunOnUiThread([&] {
        m_strCounter = ByteCounterText(m_nDoneBytes.load(std::memory_order_relaxed), m_strTotal);
        ShowText(IDC_COUNTER, m_strCounter);
    });
}

void CImageDlg::OnJobPrepare()
{
    GetImageSite()->RunOnUiThread([&] { ShowText(IDC_STATUS, m_strStatus = LoadText(IDS_PREPARING)); });
}

void CImageDlg::OnJobStart(uint64_t totalBytes)
{
    CImageDlgSite* site = GetImageSite();
    m_nTotalBytes = totalBytes;
    site->RunOnUiThread([&] { ShowText(IDC_STATUS, m_strStatus = LoadText(IDS_WRITING)); });
    m_strTotal = FormatWithSeparators(totalBytes);
    m_nLastPercent = 0;
    m_nLastBarPos = 0;
    site->RunOnUiThread([&] { site->SetBarPos(0); });
    m_nDoneBytes = 0;
    OnJobProgress(0);
    UpdateByteCounter();
    site->RunOnUiThread([&] { m_nTimer = site->StartTimer(COUNTER_TIMER_ID, COUNTER_TIMER_PERIOD_MS); });
}

BOOL CImageDlg::OnJobProgress(uint32_t bytes)
{
    uint64_t done = m_nDoneBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (m_nTotalBytes == 0)
        return m_bCancel;
    int percent = static_cast<int>(done * 100 / m_nTotalBytes);
    if (percent > m_nLastPercent) {
        m_nLastPercent = percent;
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", percent);
        GetImageSite()->RunOnUiThread([&] { ShowText(IDC_PERCENT, m_strPercent = text); });
    }
    int pos = static_cast<int>(static_cast<uint64_t>(m_nBarRange) * done / m_nTotalBytes);
    if (pos > m_nLastBarPos) {
        m_nLastBarPos = pos;
        GetImageSite()->PostBarPos(pos);
    }
    return m_bCancel;
}
