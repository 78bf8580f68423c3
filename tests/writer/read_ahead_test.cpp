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

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "writer/image_builder.h"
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

}  // namespace

TEST_P(ReadAheadTest, ImageIsTheSameAndStopsWhereAsked)
{
    WriteAndCompareEveryKind(m_dir / "src", [](CImageBuilder& image, const MemorySink& whole) {
        // Stops at the first sector of files early, in the middle and last
        // in the list, and one sector into a file of several sectors.
        const CFileEntry* middle = image.m_files[image.m_files.size() / 2];
        const uint64_t stops[] = {image.m_files[1]->DataSector(), middle->DataSector() + 1,
                                  image.m_files.back()->DataSector()};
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
            const CFileEntry* failing = first->DataSector() < second->DataSector() ? first : second;
            MemorySink sink;
            sink.Install(image);
            EXPECT_FALSE(image.Write());
            EXPECT_EQ(sink.Sectors(), failing->DataSector());
            EXPECT_EQ(CheckPrefix(image, complete.Bytes(), sink.Bytes()), "");
            EXPECT_EQ(g_messageList.GetMessages(),
                      CStringList{failing->GetPath() + "\n" + LoadText(IDS_SOURCE_OPEN_FAILED) + "\n" + FileCauseText(c.cause)});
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
// writer has to wait for theirs (the files and the folders they keep); with
// a few free, a worker may hold a folder but not its file. The image is
// still the whole one.
TEST_P(ReadAheadTest, ShortageOfDescriptorsStillGivesTheWholeImage)
{
    CImageBuilder image;
    MemorySink full;
    full.Install(image);
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF_BRIDGE));
    ASSERT_TRUE(image.Write());

    for (int free : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(free) + " descriptors free");
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = rlim_t(HighestOpenDescriptor() + 1 + free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        bool ok[3] = {};
        MemorySink limited[3];
        for (int run = 0; run < 3; ++run) {
            limited[run].Install(image);
            ok[run] = bool(image.Write());
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        for (int run = 0; run < 3; ++run) {
            EXPECT_TRUE(ok[run]) << run;
            EXPECT_EQ(limited[run].Sectors(), image.m_nTotalSectors) << run;
            EXPECT_EQ(CheckPrefix(image, full.Bytes(), limited[run].Bytes()), "") << run;
        }
        EXPECT_FALSE(g_messageList.HasMessages());
    }
}

namespace {

// A memory sink that makes a change to the source tree when the sector
// `at` is due.
struct ChangingSink {
    MemorySink inner;
    uint64_t at = 0;
    std::function<void()> change;

    void Install(CImageBuilder& image) { image.SetSink(&ChangingSink::Callback, this); }
    static BOOL Callback(int kind, void* context, const uint8_t* buffer, uint32_t length)
    {
        auto* self = static_cast<ChangingSink*>(context);
        if (kind == SINK_DATA && self->change && self->inner.Sectors() == self->at) {
            self->change();
            self->change = nullptr;
        }
        return MemorySink::Callback(kind, &self->inner, buffer, length);
    }
};

}  // namespace

// A folder renamed away or replaced once its tree is planned: its files are
// found only while a worker still keeps the folder it opened before the
// change, and the first one that is not ends the image at its data with its
// message, the cause an open of its path gives. Never other bytes.
TEST_P(ReadAheadTest, FolderMovedOrReplacedWhileItsFilesAreReadAhead)
{
    const std::string folder = m_dir / "src/d2";
    const std::string away = m_dir / "src/gone";
    struct Case {
        const char* name;
        int cause;
        void (*replace)(const std::string& path);
    };
    const Case cases[] = {
        {"renamed", FILE_ERR_NOT_FOUND, [](const std::string&) {}},
        {"replaced by a file", FILE_ERR_BAD_PATH, [](const std::string& p) { MakePatternFile(p, 10, 1); }},
        {"replaced by an empty folder", FILE_ERR_NOT_FOUND, [](const std::string& p) { MakeFolders(p); }},
    };
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        CImageBuilder image;
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        MemorySink complete;
        complete.Install(image);
        ASSERT_TRUE(image.Write());
        // The files of d2 by their data, and the data of d1's first file.
        std::vector<const CFileEntry*> moved;
        uint64_t d1Data = image.m_nTotalSectors;
        for (const CFileEntry* file : image.m_files) {
            const std::string path = file->GetPath();
            if (path.compare(0, folder.size() + 1, folder + "/") == 0)
                moved.push_back(file);
            if (path.find("/src/d1/") != std::string::npos)
                d1Data = std::min<uint64_t>(d1Data, file->DataSector());
        }
        ASSERT_FALSE(moved.empty());
        std::sort(moved.begin(), moved.end(), [&](const CFileEntry* a, const CFileEntry* b) {
            return a->DataSector() < b->DataSector();
        });
        for (const Case& c : cases) {
            for (bool during : {false, true}) {
                SCOPED_TRACE(std::to_string(kind) + ": " + c.name + (during ? " while writing" : " before"));
                // Caught between the rename and the replacement, a file is
                // not found.
                const std::string expected = LoadText(IDS_SOURCE_OPEN_FAILED) + "\n" + FileCauseText(c.cause);
                const std::string between = LoadText(IDS_SOURCE_OPEN_FAILED) + "\n" + FileCauseText(FILE_ERR_NOT_FOUND);
                auto change = [&] {
                    ASSERT_EQ(::rename(folder.c_str(), away.c_str()), 0);
                    c.replace(folder);
                };
                ChangingSink sink;
                if (during) {
                    sink.at = d1Data;
                    sink.change = change;
                } else {
                    change();
                }
                sink.Install(image);
                const bool ok = bool(image.Write());
                const MemorySink& written = sink.inner;
                if (!ok || !during) {
                    // The first file of d2 that was not found ends the image.
                    EXPECT_FALSE(ok);
                    ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
                    const std::string message = g_messageList.GetMessages()[0];
                    const CFileEntry* failed = nullptr;
                    for (const CFileEntry* file : moved) {
                        if (message == file->GetPath() + "\n" + expected ||
                            (during && message == file->GetPath() + "\n" + between))
                            failed = file;
                    }
                    ASSERT_NE(failed, nullptr) << message;
                    if (!during) {
                        EXPECT_EQ(failed, moved.front());
                    }
                    EXPECT_EQ(written.Sectors(), failed->DataSector());
                } else {
                    EXPECT_EQ(written.Sectors(), image.m_nTotalSectors);
                    EXPECT_FALSE(g_messageList.HasMessages());
                }
                EXPECT_EQ(CheckPrefix(image, complete.Bytes(), written.Bytes()), "");
                g_messageList.TakeAll();
                if (::unlink(folder.c_str()) != 0)
                    ::rmdir(folder.c_str());
                ASSERT_EQ(::rename(away.c_str(), folder.c_str()), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ReadAheadTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Workers";
                         });
