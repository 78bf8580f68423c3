// The terminal's side of a build on the command line: the progress line on
// standard error and the stop that Ctrl-C, SIGTERM and SIGHUP ask for.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/framework.h"
#include "writer/image_job.h"

// How often a progress line is redrawn at most.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);

// The progress line of standard error, fitted to the terminal's width: the
// width is read again after SIGWINCH (caught while one lives), and the line
// is then drawn at once.
class CProgressLine {
public:
    // bEmptyIsDone: a total of 0 shows a full bar (else an empty one).
    explicit CProgressLine(bool bEmptyIsDone);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Starts the clock of the rate and the time left.
    void Start();
    // Draws the line when PROGRESS_INTERVAL has passed since the last time,
    // when the width changed, or when bNow.
    void Update(uint64_t done, uint64_t total, bool bNow = false);
    // Ends the drawn line (when one was drawn).
    void Finish();

private:
    bool m_bEmptyIsDone;
    bool m_bDrawn = false;
    int m_nColumns;
    std::chrono::steady_clock::time_point m_start{};
    std::chrono::steady_clock::time_point m_lastDraw{};
    struct sigaction m_previous;
};

// While it lives, SIGINT, SIGTERM and SIGHUP ask the build to stop after the
// sector in progress: the progress observer hands the request to the job,
// and an open or a write that the signal interrupts stops. A second signal
// of the same kind ends the program at once. The handlers before it are
// restored when it goes.
class CInterruptStop {
public:
    CInterruptStop();
    ~CInterruptStop();
    CInterruptStop(const CInterruptStop&) = delete;
    CInterruptStop& operator=(const CInterruptStop&) = delete;

    // The signal that asked for the stop, 0 when none did.
    static int StopSignal();

private:
    struct sigaction m_previous[3];
};

// The terminal's view of a build: the progress line, redrawn a few times a
// second when bDraw (standard error is a terminal and the run is not
// quiet). It answers the job's questions about a stop with the request of
// CInterruptStop.
class CTerminalProgress : public CJobObserver {
public:
    explicit CTerminalProgress(bool bDraw);

    void OnJobPrepare() override {}
    void OnJobStart(uint64_t totalBytes) override;
    BOOL OnJobProgress(uint32_t bytes) override;
    BOOL IsStopRequested() override;

    // Shows the final count and ends the line.
    void Finish();

private:
    std::unique_ptr<CProgressLine> m_pLine;  // when drawing
    bool m_bStarted = false;
    uint64_t m_nTotalBytes = 0;
    uint64_t m_nDoneBytes = 0;
    uint32_t m_nCalls = 0;
};
