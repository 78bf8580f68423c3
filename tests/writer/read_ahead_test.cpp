// The writer with its window of read-ahead buffers, and without it: a tree
// of many small files between large ones gives the same image either way,
// a stop inside the file data stops at that sector, a file gone in the
// middle of the window ends the image at its data with its message, and a
// process short of descriptors still writes the whole image.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/image_builder.h"
#include "core/message_list.h"
#include "platform/string_table.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/sector_sinks.h"
#include "support/written_image.h"
#include "writer/read_ahead.h"

using namespace testsupport;

namespace {

// Sizes that cross the read-ahead limit and the sector edges.
constexpr uint64_t SIZES[] = {0, 1, 2047, 2048, 2049, 5000, (1u << 20) - 1, 1u << 20, (2u << 20) + 7, 300};
constexpr int FILES = 60;

uint64_t SizeOf(int i)
{
    return SIZES[i % (sizeof SIZES / sizeof SIZES[0])];
}

std::string FileName(int i)
{
    return "src/d" + std::to_string(i / 15) + "/f" + std::to_string(i) + ".bin";
}

// The highest descriptor number in use.
int HighestOpenDescriptor()
{
    int highest = 2;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 1023;
    while (const dirent* e = ::readdir(dir))
        highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(dir);
    return highest;
}

class ReadAheadTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        CReadAhead::SetWorkersForTesting(GetParam());
        for (int i = 0; i < FILES; ++i)
            MakePatternFile(m_dir / FileName(i), SizeOf(i), uint32_t(i + 1));
    }
    void TearDown() override { CReadAhead::SetWorkersForTesting(-1); }

    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-read-ahead"};
};

uint64_t DataSector(const CImageBuilder& image, const CFileEntry& file)
{
    return image.m_bUdf ? image.m_nPartitionStart + file.m_nUdfDataBlock : file.m_nIsoLocation;
}

}  // namespace

TEST_P(ReadAheadTest, ImageIsTheSameAndStopsWhereAsked)
{
    WriteAndCompareEveryKind(m_dir / "src", [](CImageBuilder& image, const MemorySink& whole) {
        // Stops at the first sector of files early, in the middle and last
        // in the list, and one sector into a file of several sectors.
        const CFileEntry* middle = image.m_files[image.m_files.size() / 2];
        const uint64_t stops[] = {DataSector(image, *image.m_files[1]), DataSector(image, *middle) + 1,
                                  DataSector(image, *image.m_files.back())};
        for (uint64_t stopAt : stops) {
            MemorySink part{int64_t(stopAt)};
            part.Install(image);
            ASSERT_FALSE(image.Write()) << stopAt;
            EXPECT_EQ(part.Sectors(), stopAt);
            EXPECT_EQ(part.m_nCalls, stopAt + 1);
            EXPECT_EQ(CheckPrefix(image, whole.Bytes(), part.Bytes()), "");
        }
        EXPECT_FALSE(g_messageList.HasMessages());
    });
}

TEST_P(ReadAheadTest, FileGoneInTheWindowEndsTheImageAtItsData)
{
    struct Case {
        const char* name;
        int cause;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"deleted", FILE_ERR_NOT_FOUND, [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
        {"replaced by a FIFO", FILE_ERR_ACCESS_DENIED,
         [](const std::string& p) {
             ASSERT_EQ(::unlink(p.c_str()), 0);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         }},
        {"replaced by a folder", FILE_ERR_ACCESS_DENIED,
         [](const std::string& p) {
             ASSERT_EQ(::unlink(p.c_str()), 0);
             MakeFolders(p);
         }},
    };
    // Two files gone: only the first in emission order is reported.
    const int gone[] = {31, 47};
    for (int kind : {FS_JOLIET, FS_UDF}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(kind) + ": " + c.name);
            for (int i : gone)
                MakePatternFile(m_dir / FileName(i), SizeOf(i), uint32_t(i + 1));
            CImageBuilder image;
            ASSERT_TRUE(image.Plan(m_dir / "src", kind));
            MemorySink complete;
            complete.Install(image);
            ASSERT_TRUE(image.Write());

            for (int i : gone) {
                c.change(m_dir / FileName(i));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            const CFileEntry* first = FindNode(image, FileName(gone[0]).substr(4));
            const CFileEntry* second = FindNode(image, FileName(gone[1]).substr(4));
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            const CFileEntry* failing = DataSector(image, *first) < DataSector(image, *second) ? first : second;
            MemorySink sink;
            sink.Install(image);
            EXPECT_FALSE(image.Write());
            EXPECT_EQ(sink.Sectors(), DataSector(image, *failing));
            EXPECT_EQ(CheckPrefix(image, complete.Bytes(), sink.Bytes()), "");
            EXPECT_EQ(g_messageList.GetMessages(),
                      CStringList{failing->GetPath() + "\n" + LoadText(10054) + "\n" + FileCauseText(c.cause)});
            g_messageList.TakeAll();
            for (int i : gone) {
                const std::string path = m_dir / FileName(i);
                if (::unlink(path.c_str()) != 0)
                    ::rmdir(path.c_str());
            }
        }
    }
}

// With one descriptor free, the workers find none most of the time and the
// writer has to wait for theirs: the image is still the whole one.
TEST_P(ReadAheadTest, ShortageOfDescriptorsStillGivesTheWholeImage)
{
    CImageBuilder image;
    MemorySink full;
    full.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF_BRIDGE));
    ASSERT_TRUE(image.Write());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = rlim_t(HighestOpenDescriptor() + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    bool ok[3] = {};
    MemorySink limited[3];
    for (int run = 0; run < 3; ++run) {
        limited[run].Install(image);
        ok[run] = image.Write() != FALSE;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int run = 0; run < 3; ++run) {
        EXPECT_TRUE(ok[run]) << run;
        EXPECT_EQ(limited[run].Sectors(), image.m_nTotalSectors) << run;
        EXPECT_EQ(CheckPrefix(image, full.Bytes(), limited[run].Bytes()), "") << run;
    }
    EXPECT_FALSE(g_messageList.HasMessages());
}

INSTANTIATE_TEST_SUITE_P(Workers, ReadAheadTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Workers";
                         });
