/*
 * Draws the progress line and carries a stop request from a signal handler to the running job. The
 * handler only sets two lock-free atomics; CTerminalProgress returns the flag from each progress
 * call, which is how the job learns of the stop. Signals reach that flag only through the handlers
 * CInterruptStop installs. OnJobStart sets the total that OnJobProgress counts toward, and Finish
 * closes the line.
 */
#include "app/cli/terminal_progress.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/shared/image_choices.h"
#include "platform/file.h"

namespace {

constexpr int PROGRESS_BAR_WIDTH = 30;
// The progress calls between two looks at the clock.
constexpr uint32_t PROGRESS_CALLS_PER_CLOCK_LOOK = 64;

// Set by SIGINT; the progress observer hands it to the job, which stops
// after the sector in progress.
std::atomic<bool> g_bStopRequested{false};
std::atomic<int> g_nStopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the stop signal is set from a signal handler");

extern "C" void OnInterrupt(int signal)
{
    int none = 0;
    // Succeeds only while the number is 0, so the first signal is kept. It is stored before the
    // flag, so whoever sees the flag finds the number.
    g_nStopSignal.compare_exchange_strong(none, signal);
    g_bStopRequested.store(true);
}

}  // namespace

void DrawProgressLine(uint64_t done, uint64_t total, const CString& totalText, bool bEmptyIsDone)
{
    const uint64_t percent = total ? done * 100 / total : (bEmptyIsDone ? 100 : 0);
    // Rounds down: 50 of 200 bytes give 25 percent and 7 of the 30 cells.
    const int filled = total ? int(done * PROGRESS_BAR_WIDTH / total) : (bEmptyIsDone ? PROGRESS_BAR_WIDTH : 0);
    CString bar(size_t(filled), '#');
    bar.append(size_t(PROGRESS_BAR_WIDTH - filled), '.');
    const CString counter = FormatWithSeparators(done) + " / " + totalText + " byte";
    // The closing escape erases what a longer earlier line left behind.
    std::fprintf(stderr, "\r[%s] %3u%%  %s\x1b[K", bar.c_str(), unsigned(percent), counter.c_str());
    std::fflush(stderr);
}

CInterruptStop::CInterruptStop()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C (or SIGTERM) ends the program at once
    sigaction(SIGINT, &action, &m_previous);
    sigaction(SIGTERM, &action, &m_previousTerm);
    SetStopRequestFlag(&g_bStopRequested);  // an open or write that Ctrl-C interrupts stops
}

CInterruptStop::~CInterruptStop()
{
    // The flag and the number stay set, so StopSignal still answers afterwards.
    sigaction(SIGINT, &m_previous, nullptr);
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    SetStopRequestFlag(nullptr);
}

int CInterruptStop::StopSignal()
{
    return g_nStopSignal.load();
}

void CTerminalProgress::OnJobStart(uint64_t totalBytes)
{
    m_nTotalBytes = totalBytes;
    m_nDoneBytes = 0;
    m_strTotal = FormatWithSeparators(totalBytes);
    m_bStarted = true;
    Draw();
}

BOOL CTerminalProgress::OnJobProgress(uint32_t bytes)
{
    m_nDoneBytes += bytes;
    // Bytes are counted on each call, but the clock is read only on every 64th; Finish draws what
    // came after the last redraw.
    if (m_bDraw && ++m_nCalls % PROGRESS_CALLS_PER_CLOCK_LOOK == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastDraw >= PROGRESS_INTERVAL)
            Draw();
    }
    return IsStopRequested();
}

BOOL CTerminalProgress::IsStopRequested()
{
    return g_bStopRequested.load() ? TRUE : FALSE;
}

void CTerminalProgress::Finish()
{
    // A job that never started has no line to end.
    if (!m_bDraw || !m_bStarted)
        return;
    Draw();
    std::fputc('\n', stderr);
}

void CTerminalProgress::Draw()
{
    if (!m_bDraw)
        return;
    m_lastDraw = std::chrono::steady_clock::now();
    DrawProgressLine(m_nDoneBytes, m_nTotalBytes, m_strTotal, false);
}
