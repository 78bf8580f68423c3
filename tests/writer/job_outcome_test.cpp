// How a build ends: the outcome comes from what the planner and the writer
// say of their own work, whatever the message list held before the run.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/file_error.h"
#include "platform/string_table.h"
#include "support/fixture_tree.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"

using namespace testsupport;

namespace {

// Asks to stop once it has seen `m_nStopAfter` sectors (never when -1).
class StoppingObserver : public CJobObserver {
public:
    void OnJobPrepare() override {}
    void OnJobStart(uint64_t) override {}
    BOOL OnJobProgress(uint32_t) override { return m_nStopAfter >= 0 && ++m_nSectors >= m_nStopAfter; }
    int64_t m_nStopAfter = -1;
    int64_t m_nSectors = 0;
};

// Sets the process's stop request for one scope.
class StopRequest {
public:
    explicit StopRequest(bool on) : m_bOn(on)
    {
        if (m_bOn)
            SetStopRequestFlag(&m_flag);
    }
    ~StopRequest()
    {
        if (m_bOn)
            SetStopRequestFlag(nullptr);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

private:
    bool m_bOn;
    std::atomic<bool> m_flag{true};
};

const char EARLIER_NOTICE[] = "an earlier notice of the caller";

}  // namespace

TEST(JobOutcome, FollowsThePlanAndTheWriteNotTheMessageList)
{
    SYSTEMTIME date{};
    date.wYear = 2011;
    date.wMonth = 3;
    date.wDay = 4;
    SYSTEMTIME time{};
    g_volumeSettings.ApplyLabelAndDate("OUTCOME", &date, &time);
    QuietMessages quiet;
    TempFolder dir{"zorvane-job-outcome"};
    // Folders below the root: with scan workers, a stop asked for before the
    // scan cuts it at the first folder taken from them.
    for (int d = 0; d < 4; ++d)
        MakePatternFile(dir / ("src/d" + std::to_string(d) + "/f.bin"), 5000, uint32_t(d + 1));
    SetScanWorkers(2);

    struct Case {
        const char* name;
        bool bEarlierMessage;  // the list holds a message before the run
        bool bStopInPlan;      // a stop is asked for before the scan
        int64_t nStopAfter;    // the observer stops the write after this many sectors
        const char* source;
        const char* image;     // under dir, or an absolute path
        JobOutcome expected;
        int nTextId;  // the run's own message (0: none); a file error's second line
    };
    const Case cases[] = {
        {"stop during the plan", false, true, -1, "src", "out.iso", JobOutcome::STOPPED, 0},
        {"stop during the plan after a message", true, true, -1, "src", "out.iso", JobOutcome::STOPPED, 0},
        {"stop during the write", false, false, 20, "src", "out.iso", JobOutcome::STOPPED, 0},
        {"stop during the write after a message", true, false, 20, "src", "out.iso", JobOutcome::STOPPED, 0},
        {"failure of the plan", false, false, -1, "missing", "out.iso", JobOutcome::FAILED, IDS_FOLDER_NOT_FOUND},
        {"failure of the plan after a message", true, false, -1, "missing", "out.iso", JobOutcome::FAILED,
         IDS_FOLDER_NOT_FOUND},
        {"failure of the write after a message", true, false, -1, "src", "/dev/full", JobOutcome::FAILED,
         IDS_IMAGE_WRITE_FAILED},
        {"clean build", false, false, -1, "src", "out.iso", JobOutcome::BUILT, 0},
        {"clean build after a message", true, false, -1, "src", "out.iso", JobOutcome::BUILT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_messageList.TakeAll();
        if (c.bEarlierMessage)
            g_messageList.AddText(EARLIER_NOTICE);
        StoppingObserver observer;
        observer.m_nStopAfter = c.nStopAfter;
        CImageJob job(&observer);
        const std::string image = c.image[0] == '/' ? std::string(c.image) : std::string(dir / c.image);
        JobOutcome outcome;
        {
            StopRequest stop(c.bStopInPlan);
            outcome = job.Run(dir / c.source, image, FS_UDF_BRIDGE);
        }
        EXPECT_EQ(int(outcome), int(c.expected));

        // The earlier message stays first, and the run adds its own, if any,
        // after it.
        const CStringList messages = g_messageList.GetMessages();
        const size_t earlier = c.bEarlierMessage ? 1 : 0;
        ASSERT_EQ(messages.size(), earlier + (c.nTextId != 0 ? 1 : 0));
        if (c.bEarlierMessage) {
            EXPECT_EQ(messages[0], EARLIER_NOTICE);
        }
        if (c.nTextId != 0) {
            // The text after the name of the path it concerns.
            std::string text = LoadText(c.nTextId);
            if (text.rfind("%s\n", 0) == 0)
                text.erase(0, 3);
            EXPECT_NE(messages[earlier].find(text), std::string::npos) << messages[earlier];
        }
        if (c.nStopAfter >= 0) {
            EXPECT_EQ(observer.m_nSectors, c.nStopAfter);
        }
        if (c.bStopInPlan) {
            EXPECT_EQ(observer.m_nSectors, 0);
        }
    }
    g_messageList.TakeAll();
    SetScanWorkers(-1);
}
