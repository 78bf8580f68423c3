// The terminal's side of a build on the command line: the progress line on
// standard error and the stop that Ctrl-C asks for.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>

#include "platform/framework.h"
#include "writer/image_job.h"

// How often a progress line is redrawn at most.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);

// Redraws the progress line on standard error: a bar, the percentage and
// "done / total byte" (totalText: total with its thousands separators). A
// total of 0 shows a full bar when bEmptyIsDone, an empty one otherwise.
void DrawProgressLine(uint64_t done, uint64_t total, const CString& totalText, bool bEmptyIsDone);

// While it lives, SIGINT or SIGTERM asks the build to stop after the sector
// in progress: the progress observer hands the request to the job, and an
// open or a write that the signal interrupts stops. A second signal ends the
// program at once. The handlers before it are restored when it goes.
class CInterruptStop {
public:
    CInterruptStop();
    ~CInterruptStop();
    CInterruptStop(const CInterruptStop&) = delete;
    CInterruptStop& operator=(const CInterruptStop&) = delete;

    // The signal that asked for the stop (SIGINT, SIGTERM), 0 when none.
    static int StopSignal();

private:
    struct sigaction m_previous;
    struct sigaction m_previousTerm;
};

// The terminal's view of a build: a bar, the percentage and the byte
// counter, redrawn a few times a second when bDraw (standard error is a
// terminal and the run is not quiet). It answers the job's questions about
// a stop with the request of CInterruptStop.
class CTerminalProgress : public CJobObserver {
public:
    explicit CTerminalProgress(bool bDraw) : m_bDraw(bDraw) {}

    void OnJobPrepare() override {}
    void OnJobStart(uint64_t totalBytes) override;
    BOOL OnJobProgress(uint32_t bytes) override;
    BOOL IsStopRequested() override;

    // Shows the final count and ends the line.
    void Finish();

private:
    void Draw();

    bool m_bDraw;
    bool m_bStarted = false;
    uint64_t m_nTotalBytes = 0;
    uint64_t m_nDoneBytes = 0;
    uint32_t m_nCalls = 0;
    CString m_strTotal;
    std::chrono::steady_clock::time_point m_lastDraw{};
};
