// A stop asked for at sampled sectors of every structure of each kind: the
// run ends as the user's stop ("中止します。" is what the caller shows for a
// run that returns nonzero with no messages), an image file it would replace
// keeps every byte, an output written in place holds exactly the sectors
// accepted up to the stop, each as a complete build has it, and the next run
// in the same process is not stopped by the former request.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "core/message_list.h"
#include "layout/extent_kinds.h"
#include "platform/string_table.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"

using namespace testsupport;
using namespace reliability;

namespace {

// Asks to stop when the sector numbered `m_nStopAt` has been written (-1:
// never).
class StoppingObserver : public CJobObserver {
public:
    void OnJobPrepare() override {}
    void OnJobStart(uint64_t) override {}
    BOOL OnJobProgress(uint32_t) override
    {
        const int64_t sector = m_nCalls++;
        return m_nStopAt >= 0 && sector >= m_nStopAt;
    }
    int64_t m_nStopAt = -1;
    int64_t m_nCalls = 0;
};

// First, last and middle sector of every extent of the sector map, named.
std::map<uint32_t, std::string> SampleSectors(const CImageBuilder& plan)
{
    std::map<uint32_t, std::string> out;
    for (const SectorExtent& extent : plan.m_sectorMap) {
        const std::string what = DescribeExtent(plan, extent);
        const uint32_t first = extent.nFirst;
        const uint32_t count = extent.nCount;
        out.emplace(first, what + " (first)");
        out.emplace(first + count - 1, what + " (last)");
        if (count > 2)
            out.emplace(first + count / 2, what + " (middle)");
    }
    return out;
}

class StopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplyFixedSettings();
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakeFile(m_dir / "src/empty.txt", "");
        MakePatternFile(m_dir / "src/data/pattern.bin", 70000, 2);
        // Enough entries that directory extents and the identifier stream
        // span several sectors.
        for (int i = 0; i < 60; ++i)
            MakePatternFile(m_dir / ("src/many/a file with a long name " + std::to_string(i) + ".txt"), 10 + i, 3 + i);
        MakeFolders(m_dir / "src/many/nested/deeper");
    }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-stop"};
};

}  // namespace

TEST_F(StopTest, StopAtSampledSectorsOfEveryStructure)
{
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        SCOPED_TRACE(KindName(kind));
        const std::string completePath = m_dir / "complete.iso";
        {
            CImageJob job(nullptr);
            ASSERT_EQ(job.Run(m_dir / "src", completePath, kind), JobOutcome::BUILT);
        }
        const std::string complete = ReadWholeFile(completePath);
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(m_dir / "src", kind));
        ASSERT_EQ(complete.size(), plan.GetImageBytes());
        const std::map<uint32_t, std::string> samples = SampleSectors(plan);
        ASSERT_GT(samples.size(), 20u);

        // The stopped runs write over the complete image, which keeps every
        // byte; the same run into a descriptor (written in place) shows what
        // was accepted up to the stop.
        const std::string inPlace = m_dir / "stopped.iso";
        for (const auto& [sector, what] : samples) {
            SCOPED_TRACE("stop at sector " + std::to_string(sector) + ": " + what);
            StoppingObserver observer;
            observer.m_nStopAt = sector;
            const std::string before = ReadWholeFile(completePath);
            CImageJob job(&observer);
            EXPECT_EQ(job.Run(m_dir / "src", completePath, kind), JobOutcome::STOPPED);
            EXPECT_FALSE(g_messageList.HasMessages());
            EXPECT_FALSE(job.m_file.IsOpen());
            EXPECT_EQ(observer.m_nCalls, int64_t(sector) + 1);  // not called again after the stop
            EXPECT_EQ(job.m_nOutputNote, IDS_OLD_IMAGE_KEPT);
            EXPECT_TRUE(ReadWholeFile(completePath) == before);
            EXPECT_FALSE(PathExists(completePath + ".zorvane-partial"));

            const int fd = ::open(inPlace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            observer.m_nCalls = 0;
            CImageJob direct(&observer);
            direct.m_nOutputFd = fd;  // closed by the job
            EXPECT_EQ(direct.Run(m_dir / "src", inPlace, kind), JobOutcome::STOPPED);
            const std::string stopped = ReadWholeFile(inPlace);
            EXPECT_EQ(stopped.size(), (uint64_t(sector) + 1) * SECTOR_SIZE);
            EXPECT_EQ(CheckWholeSectorPrefix(plan, stopped, complete), "");
            g_messageList.TakeAll();

            // The next run, with the same observer object, is not stopped.
            observer.m_nStopAt = -1;
            observer.m_nCalls = 0;
            CImageJob next(&observer);
            EXPECT_EQ(next.Run(m_dir / "src", completePath, kind), JobOutcome::BUILT);
            EXPECT_FALSE(g_messageList.HasMessages());
            EXPECT_EQ(observer.m_nCalls, int64_t(plan.m_nTotalSectors));
            EXPECT_EQ(next.m_nOutputNote, 0);
            EXPECT_EQ(CheckWholeSectorPrefix(plan, ReadWholeFile(completePath), complete), "");
            EXPECT_EQ(FileSize(completePath), complete.size());
        }
    }
}
