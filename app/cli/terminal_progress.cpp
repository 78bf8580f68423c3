#include "app/cli/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/shared/progress_text.h"
#include "platform/file.h"

namespace {

// The progress calls between two looks at the clock.
constexpr uint32_t PROGRESS_CALLS_PER_CLOCK_LOOK = 64;
// The width where the terminal does not tell its own.
constexpr int DEFAULT_COLUMNS = 80;

// The signals that stop a build, and the one that asked (0: none). The
// progress observer hands the request to the job, which stops after the
// sector in progress.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_nStopSignal{0};
// Set apart for the file layer, which waits on a flag of its own kind.
std::atomic<bool> g_bStopRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the stop flags are set from a signal handler");

// Set by SIGWINCH: the terminal's width is to be read again.
std::atomic<bool> g_bResized{false};

extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    g_nStopSignal.compare_exchange_strong(none, signal);
    g_bStopRequested.store(true);
}

extern "C" void OnResize(int)
{
    g_bResized.store(true);
}

int TerminalColumns()
{
    struct winsize size;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    const int value = columns ? std::atoi(columns) : 0;
    return value > 0 ? value : DEFAULT_COLUMNS;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

CProgressLine::CProgressLine(bool bEmptyIsDone) : m_bEmptyIsDone(bEmptyIsDone), m_nColumns(TerminalColumns())
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &m_previous);
    m_start = std::chrono::steady_clock::now();
}

CProgressLine::~CProgressLine()
{
    sigaction(SIGWINCH, &m_previous, nullptr);
}

void CProgressLine::Start()
{
    m_start = std::chrono::steady_clock::now();
}

void CProgressLine::Update(uint64_t done, uint64_t total, bool bNow)
{
    const auto now = std::chrono::steady_clock::now();
    const bool bResized = g_bResized.exchange(false);
    if (bResized)
        m_nColumns = TerminalColumns();
    if (!bNow && !bResized && m_bDrawn && now - m_lastDraw < PROGRESS_INTERVAL)
        return;
    m_lastDraw = now;
    m_bDrawn = true;
    ProgressState state;
    state.nDone = done;
    state.nTotal = total;
    state.dElapsedSeconds = SecondsSince(m_start);
    state.bEmptyIsDone = m_bEmptyIsDone;
    // Back to the line's start, the line, and the rest of the old one
    // cleared (a narrower terminal may have wrapped it: that part stays).
    std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(state, m_nColumns).c_str());
    std::fflush(stderr);
}

void CProgressLine::Finish()
{
    if (m_bDrawn)
        std::fputc('\n', stderr);
    m_bDrawn = false;
}

CInterruptStop::CInterruptStop()
{
    g_nStopSignal.store(0);
    g_bStopRequested.store(false);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        sigaction(STOP_SIGNALS[i], &action, &m_previous[i]);
    SetStopRequestFlag(&g_bStopRequested);  // an open or write that a signal interrupts stops
}

CInterruptStop::~CInterruptStop()
{
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        sigaction(STOP_SIGNALS[i], &m_previous[i], nullptr);
    SetStopRequestFlag(nullptr);
}

int CInterruptStop::StopSignal()
{
    return g_nStopSignal.load();
}

CTerminalProgress::CTerminalProgress(bool bDraw)
{
    if (bDraw)
        m_pLine = std::make_unique<CProgressLine>(false);
}

void CTerminalProgress::OnJobStart(uint64_t totalBytes)
{
    m_nTotalBytes = totalBytes;
    m_nDoneBytes = 0;
    m_bStarted = true;
    if (m_pLine) {
        m_pLine->Start();
        m_pLine->Update(0, m_nTotalBytes, true);
    }
}

BOOL CTerminalProgress::OnJobProgress(uint32_t bytes)
{
    m_nDoneBytes += bytes;
    if (m_pLine && ++m_nCalls % PROGRESS_CALLS_PER_CLOCK_LOOK == 0)
        m_pLine->Update(m_nDoneBytes, m_nTotalBytes);
    return IsStopRequested();
}

BOOL CTerminalProgress::IsStopRequested()
{
    return g_bStopRequested.load() ? TRUE : FALSE;
}

void CTerminalProgress::Finish()
{
    if (!m_pLine || !m_bStarted)
        return;
    m_pLine->Update(m_nDoneBytes, m_nTotalBytes, true);
    m_pLine->Finish();
}
