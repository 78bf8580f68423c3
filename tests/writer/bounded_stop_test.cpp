// A stop ends a build within a second even while a helper thread waits on
// a file system that does not answer: a worker of the read-ahead stuck in
// the open of a file, the stream of the large files stuck in one, or one of the folder prefetch stuck in the listing of
// a folder (simulated by the source-open hook, which holds the open of one
// path on a helper thread until the test lets it go).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/file_entry.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "platform/file.h"
#include "support/fixture_tree.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"
#include "writer/read_ahead.h"

using namespace testsupport;

namespace {

std::atomic<bool> g_bHeld{false};     // a helper is inside the hook
std::atomic<bool> g_bRelease{false};  // lets it go
std::string g_stuckPath;              // set before the hook is installed
std::thread::id g_runThread;  // the run's own thread: never held
// The stop flag outlives the test: a helper that was left may look at it
// until it ends.
std::atomic<bool> g_bStop{false};

void HoldOneOpen(const CString& path)
{
    if (std::this_thread::get_id() == g_runThread) {
        // The run's own opens are slowed, so that the helpers come first
        // to the path that holds them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    if (path != g_stuckPath)
        return;
    g_bHeld.store(true);
    for (int i = 0; i < 2000 && !g_bRelease.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// How long a stop may take: a second, or three in the builds with the
// sanitizers, which run everything two to ten times slower; far below the
// 20 s a helper is held.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto STOP_BOUND = std::chrono::seconds(3);
#else
constexpr auto STOP_BOUND = std::chrono::seconds(1);
#endif

class BoundedStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bHeld.store(false);
        g_bRelease.store(false);
        CReadAhead::SetWorkersForTesting(3);
        SetScanWorkers(3);
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 40; ++f)
                MakePatternFile(m_dir / ("src/d" + std::to_string(d) + "/s" + std::to_string(d) + "/f" +
                                         std::to_string(f) + ".txt"),
                                300 + uint64_t(f), uint32_t(d * 100 + f));
        MakePatternFile(m_dir / "src/d1/large.bin", 2 << 20, 7);  // read by the stream of the large files
        SetStopRequestFlag(&g_bStop);
    }
    void TearDown() override
    {
        // The helper that was left goes on once let go, on its own.
        g_bRelease.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetSourceOpenHookForTesting(nullptr);
        SetStopRequestFlag(nullptr);
        CReadAhead::SetWorkersForTesting(-1);
        SetScanWorkers(-1);
    }

    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-bounded-stop"};
};

}  // namespace

TEST_F(BoundedStopTest, StopEndsTheRunWithinASecondWhileAHelperIsStuck)
{
    const struct {
        const char* what;
        std::string stuck;  // the path a helper thread gets stuck on
    } cases[] = {
        {"a read-ahead worker in the open of a file", m_dir / "src/d2/s2/f7.txt"},
        {"a prefetch worker in the listing of a folder", m_dir / "src/d3"},
        {"the stream in the open of a large file", m_dir / "src/d1/large.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_bHeld.store(false);
        g_bRelease.store(false);
        g_bStop.store(false);
        g_stuckPath = c.stuck;
        // The run's thread sets g_runThread before it starts any helper.
        SetSourceOpenHookForTesting(HoldOneOpen);
        CImageJob job(nullptr);
        std::atomic<bool> done{false};
        JobOutcome result = JobOutcome::FAILED;
        std::atomic<bool> started{false};
        std::thread run([&] {
            g_runThread = std::this_thread::get_id();
            started.store(true);
            result = job.Run(m_dir / "src", m_dir / "out.iso", FS_UDF_BRIDGE);
            done.store(true);
        });
        while (!started.load())
            std::this_thread::yield();
        for (int i = 0; i < 1000 && !g_bHeld.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(g_bHeld.load()) << "no helper thread reached " << c.stuck;
        const auto stopped = std::chrono::steady_clock::now();
        g_bStop.store(true);
        for (int i = 0; i < 300 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto took = std::chrono::steady_clock::now() - stopped;
        const bool ended = done.load();
        g_bRelease.store(true);  // a run that did not end ends now
        run.join();
        EXPECT_TRUE(ended) << "the run went on after the stop";
        EXPECT_LT(took, STOP_BOUND);
        // A stop, not a failure: nothing to report.
        EXPECT_EQ(result, JobOutcome::STOPPED);
        EXPECT_FALSE(g_messageList.HasMessages()) << g_messageList.TakeAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the left helper ends
        SetSourceOpenHookForTesting(nullptr);
    }
}
