// One build from plan to closed file: the observer's calls, stops, and the
// failures of the output file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <thread>
#include <utility>

#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/check.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/sector_sinks.h"
#include "support/written_image.h"
#include "writer/image_job.h"

using namespace testsupport;

namespace {

class RecordingObserver : public CJobObserver {
public:
    void OnJobPrepare() override { m_events.push_back("prepare"); }
    void OnJobStart(uint64_t totalBytes) override
    {
        m_events.push_back("start");
        m_nTotal = totalBytes;
    }
    BOOL OnJobProgress(uint32_t bytes) override
    {
        ++m_nProgressCalls;
        if (bytes != SECTOR_SIZE)
            ++m_nOddSizes;
        m_nBytes += bytes;
        return m_nStopAfter >= 0 && int64_t(m_nProgressCalls) >= m_nStopAfter;
    }
    BOOL IsStopRequested() override { return m_nStopAfter == 0; }
    std::vector<std::string> m_events;
    uint64_t m_nTotal = 0;
    uint64_t m_nBytes = 0;
    uint64_t m_nProgressCalls = 0;
    int m_nOddSizes = 0;
    int64_t m_nStopAfter = -1;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            return lines;
        start = nl + 1;
    }
}

class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SYSTEMTIME date{};
        date.wYear = 2010;
        date.wMonth = 6;
        date.wDay = 7;
        SYSTEMTIME time{};
        time.wHour = 8;
        g_volumeSettings.ApplyLabelAndDate("JOB", &date, &time);
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/sub/b.bin", 70000, 2);
        MakeFolders(m_dir / "src/empty");
    }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-job"};
};

}  // namespace

TEST_F(JobTest, WritesThePlannedImageAndReportsEverySector)
{
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        SCOPED_TRACE(kind);
        RecordingObserver observer;
        CImageJob job(&observer);
        const std::string imagePath = m_dir / "out.iso";
        ASSERT_EQ(job.Run(m_dir / "src", imagePath, kind), JobOutcome::BUILT);
        EXPECT_FALSE(g_messageList.HasMessages());
        EXPECT_FALSE(job.m_file.IsOpen());

        CImageBuilder image;
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        EXPECT_EQ(FileSize(imagePath), image.GetImageBytes());
        EXPECT_EQ(CompareWithReference(image, ReadWholeFile(imagePath), AssembleReferenceImage(image)), "");

        ASSERT_EQ(observer.m_events.size(), 2u);
        EXPECT_EQ(observer.m_events[0], "prepare");
        EXPECT_EQ(observer.m_events[1], "start");
        EXPECT_EQ(observer.m_nTotal, image.GetImageBytes());
        EXPECT_EQ(observer.m_nBytes, image.GetImageBytes());
        EXPECT_EQ(observer.m_nProgressCalls, image.m_nTotalSectors);
        EXPECT_EQ(observer.m_nOddSizes, 0);
    }
}

TEST_F(JobTest, WithoutObserverTheWholeImageIsWritten)
{
    CImageJob job(nullptr);
    ASSERT_EQ(job.Run(m_dir / "src", m_dir / "out.iso", FS_UDF), JobOutcome::BUILT);
    CImageBuilder image;
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF));
    EXPECT_EQ(FileSize(m_dir / "out.iso"), image.GetImageBytes());
}

// A stop counts as success without messages. At a named image it leaves the
// name as it was: the old image byte for byte, or nothing (and no partial
// file), and the job says which. Written in place (a descriptor), the sector
// whose report asked to stop was written, and nothing after it.
TEST_F(JobTest, StopByTheObserverCountsAsSuccessWithoutMessages)
{
    const std::string imagePath = m_dir / "out.iso";
    const std::string partial = imagePath + ".zorvane-partial";
    for (int64_t stopAfter : {1, 17, 40, 200}) {
        SCOPED_TRACE(stopAfter);
        for (bool old : {false, true}) {
            if (old)
                MakeFile(imagePath, "the old image");
            else
                ::unlink(imagePath.c_str());
            RecordingObserver observer;
            observer.m_nStopAfter = stopAfter;
            CImageJob job(&observer);
            EXPECT_EQ(job.Run(m_dir / "src", imagePath, FS_UDF_BRIDGE), JobOutcome::STOPPED);
            EXPECT_FALSE(g_messageList.HasMessages());
            EXPECT_EQ(observer.m_nProgressCalls, uint64_t(stopAfter));
            EXPECT_EQ(job.m_nOutputNote, old ? IDS_OLD_IMAGE_KEPT : IDS_NO_IMAGE_LEFT);
            if (old)
                EXPECT_EQ(ReadWholeFile(imagePath), "the old image");
            else
                EXPECT_FALSE(PathExists(imagePath));
            EXPECT_FALSE(PathExists(partial));
        }

        const std::string inPlace = m_dir / "in-place.iso";
        MakeFile(inPlace, "");
        const int fd = ::open(inPlace.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RecordingObserver observer;
        observer.m_nStopAfter = stopAfter;
        CImageJob job(&observer);
        job.m_nOutputFd = fd;  // closed by the job
        EXPECT_EQ(job.Run(m_dir / "src", inPlace, FS_UDF_BRIDGE), JobOutcome::STOPPED);
        EXPECT_EQ(job.m_nOutputNote, IDS_IMAGE_INCOMPLETE);
        EXPECT_EQ(FileSize(inPlace), uint64_t(stopAfter) * SECTOR_SIZE);
    }
}

// A stop asked for while the tree is scanned or planned ends the run before
// the output file is opened: an old image of that name keeps every byte.
TEST_F(JobTest, StopBeforeTheFirstSectorLeavesAnOldImageAlone)
{
    MakeFile(m_dir / "old.iso", "previous image");
    RecordingObserver observer;
    observer.m_nStopAfter = 0;
    CImageJob job(&observer);
    EXPECT_EQ(job.Run(m_dir / "src", m_dir / "old.iso", FS_UDF_BRIDGE), JobOutcome::STOPPED);
    EXPECT_FALSE(g_messageList.HasMessages());
    EXPECT_EQ(observer.m_nProgressCalls, 0u);
    EXPECT_EQ(ReadWholeFile(m_dir / "old.iso"), "previous image");
    EXPECT_EQ(job.Run(m_dir / "missing", m_dir / "new.iso", FS_JOLIET), JobOutcome::FAILED);
    EXPECT_FALSE(PathExists(m_dir / "new.iso"));
}

// An image that another writer holds is refused with IDS_IMAGE_CREATE_FAILED and cause 11
// before anything is cut: the other writer's bytes stay.
TEST_F(JobTest, ImageLockedByAnotherWriterIsRefusedUntouched)
{
    const std::string imagePath = m_dir / "busy.iso";
    MakeFile(imagePath, "the first run's image");
    const int fd = ::open(imagePath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    CImageJob job(nullptr);
    EXPECT_EQ(job.Run(m_dir / "src", imagePath, FS_JOLIET), JobOutcome::FAILED);
    ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
    const std::vector<std::string> lines = Lines(g_messageList.GetMessages()[0]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], LoadText(IDS_IMAGE_CREATE_FAILED));
    EXPECT_EQ(lines[2], FileCauseText(FILE_ERR_SHARING_VIOLATION));  // in use
    EXPECT_EQ(ReadWholeFile(imagePath), "the first run's image");
    g_messageList.TakeAll();
    ::close(fd);
    // Once the other writer is gone the image is replaced whole.
    EXPECT_EQ(job.Run(m_dir / "src", imagePath, FS_JOLIET), JobOutcome::BUILT);
    EXPECT_EQ(ReadWholeFile(imagePath).find("first run"), std::string::npos);
    EXPECT_EQ(FileSize(imagePath) % SECTOR_SIZE, 0u);
}

TEST_F(JobTest, ImageThatCannotBeCreatedGives10055InThreeLines)
{
    const std::string imagePath = m_dir / "missing/folder/out.iso";
    CImageJob job(nullptr);
    EXPECT_EQ(job.Run(m_dir / "src", imagePath, FS_JOLIET), JobOutcome::FAILED);
    ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
    const std::vector<std::string> lines = Lines(g_messageList.GetMessages()[0]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], imagePath);
    EXPECT_EQ(lines[1], LoadText(IDS_IMAGE_CREATE_FAILED));
    EXPECT_FALSE(lines[2].empty());
    EXPECT_FALSE(PathExists(imagePath));
}

// /dev/full accepts the open and fails every write that reaches it: a small
// image fails only when the last buffered block is flushed, a large one in
// the middle; both are write failures, reported once.
TEST_F(JobTest, WriteFailureIsReportedOnceAs10074)
{
    if (!PathExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    MakePatternFile(m_dir / "big/data.bin", 5u << 20, 5);
    for (const char* source : {"src", "big"}) {
        SCOPED_TRACE(source);
        RecordingObserver observer;
        CImageJob job(&observer);
        EXPECT_EQ(job.Run(m_dir / source, "/dev/full", FS_JOLIET), JobOutcome::FAILED);
        ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
        const std::vector<std::string> lines = Lines(g_messageList.GetMessages()[0]);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "/dev/full");
        EXPECT_EQ(lines[1], LoadText(IDS_IMAGE_WRITE_FAILED));
        EXPECT_EQ(lines[2], FileCauseText(FILE_ERR_DISK_FULL));  // disk full
        g_messageList.TakeAll();
    }
}

TEST_F(JobTest, RefusedNamesCreateNoImageAndLeaveAnOldOneAlone)
{
    MakeFile(m_dir / "src/" + std::string(65, 'n') + ".txt", "x");
    MakeFile(m_dir / "old.iso", "previous image");
    CImageJob job(nullptr);
    EXPECT_EQ(job.Run(m_dir / "src", m_dir / "old.iso", FS_JOLIET), JobOutcome::FAILED);
    EXPECT_EQ(ReadWholeFile(m_dir / "old.iso"), "previous image");
    ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
    EXPECT_NE(g_messageList.GetMessages()[0].find(LoadText(IDS_NAMES_TOO_LONG_64)), std::string::npos);
    EXPECT_EQ(job.Run(m_dir / "src", m_dir / "new.iso", FS_JOLIET), JobOutcome::FAILED);
    EXPECT_FALSE(PathExists(m_dir / "new.iso"));
}

// A missing source gives 10039, a file given as the source "not a folder",
// a folder given as the image "is a folder"; each names its path.
TEST_F(JobTest, MissingSourceFileSourceAndFolderImageAreNamed)
{
    MakeFile(m_dir / "plain.txt", "not a folder");
    MakeFolders(m_dir / "folder.iso");
    struct Case {
        const char* source;
        const char* image;
        int text;
    };
    for (const Case& c : {Case{"nowhere", "out.iso", IDS_FOLDER_NOT_FOUND}, Case{"plain.txt", "out.iso", IDS_NOT_A_FOLDER},
                          Case{"src", "folder.iso", IDS_IMAGE_IS_A_FOLDER}}) {
        SCOPED_TRACE(c.source);
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(m_dir / c.source, m_dir / c.image, FS_JOLIET), JobOutcome::FAILED);
        ASSERT_EQ(g_messageList.GetMessages().size(), 1u);
        const std::string named = c.text == IDS_IMAGE_IS_A_FOLDER ? m_dir / c.image : m_dir / c.source;
        EXPECT_EQ(g_messageList.GetMessages()[0], named + "\n" + LoadText(c.text).substr(3));
        EXPECT_FALSE(PathExists(m_dir / "out.iso"));
        g_messageList.TakeAll();
    }
}

// An image written into its own source folder is never read into itself:
// a second build over the first gives the same bytes and the same size.
TEST_F(JobTest, ImageInsideItsSourceFolderIsLeftOut)
{
    const std::string imagePath = m_dir / "src/self.iso";
    {
        CImageJob job(nullptr);  // holds its image locked while it lives
        ASSERT_EQ(job.Run(m_dir / "src", imagePath, FS_JOLIET), JobOutcome::BUILT);
    }
    const std::string first = ReadWholeFile(imagePath);
    CImageJob again(nullptr);
    ASSERT_EQ(again.Run(m_dir / "src", imagePath, FS_JOLIET), JobOutcome::BUILT);
    EXPECT_EQ(DescribeFirstDifference(first, ReadWholeFile(imagePath)), "");

    CImageBuilder estimate;
    estimate.SetExcludedFile(imagePath);
    ASSERT_TRUE(estimate.Plan(m_dir / "src", FS_JOLIET));
    EXPECT_EQ(estimate.GetImageBytes(), first.size());
    EXPECT_EQ(FindNode(estimate, "self.iso"), nullptr);
}

namespace {

uint64_t AllocatedBytes(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

// Runs a job whose image is a named pipe and returns what came through it.
std::string RunThroughPipe(const std::string& source, const std::string& fifo, int kind, JobOutcome* result)
{
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        char block[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n <= 0)
                break;
            received.append(block, size_t(n));
        }
        ::close(fd);
    });
    CImageJob job(nullptr);
    *result = job.Run(source, fifo, kind);
    reader.join();
    return received;
}

}  // namespace

// The same tree written into a regular file, where zero runs and the holes
// of a sparse source become holes, and through a pipe, which gets every
// zero written: both are the planned image byte for byte, and the file
// takes little more disk than its data.
TEST_F(JobTest, SparseFileAndPipeGetTheSameImage)
{
    const uint64_t MiB = 1 << 20;
    for (int i = 0; i < 40; ++i)  // a long run of empty files' sectors
        MakeFile(m_dir / ("src/empty files/e" + std::to_string(100 + i)), "");
    MakeSparseFile(m_dir / "src/sparse/holes.bin", 9 * MiB + 1234, 5, {3 * MiB + 1000, 5 * MiB});
    MakeFile(m_dir / "src/sparse/zeros.bin", std::string(70000, '\0'));  // zero bytes that are data
    // The last file of every kind's data is one hole: the image (Joliet)
    // ends in a hole the file is extended over.
    MakeSparseFile(m_dir / "src/zz/zz.bin", 2 * MiB, 6, {});
    const bool sparseSource = AllocatedBytes(m_dir / "src/sparse/holes.bin") < MiB;
    const std::string fifo = m_dir / "pipe.iso";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // UDF 2.50: the file's metadata file is read back from its mirror, the
    // pipe's is built again.
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        SCOPED_TRACE(kind);
        CImageBuilder image;
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        const std::string reference = AssembleReferenceImage(image);

        MemorySink memory;
        memory.Install(image);
        ASSERT_TRUE(image.Write());
        EXPECT_EQ(memory.m_nBadAnnouncement, 0);
        EXPECT_EQ(CompareWithReference(image, memory.Bytes(), reference), "");
        if (sparseSource) {  // the holes of holes.bin and zz.bin are not read
            EXPECT_GE(memory.m_nZeroSectors, (9 + 2) * MiB / SECTOR_SIZE - 16);
        }

        const std::string imagePath = m_dir / "out.iso";
        CImageJob job(nullptr);
        ASSERT_EQ(job.Run(m_dir / "src", imagePath, kind), JobOutcome::BUILT);
        EXPECT_FALSE(g_messageList.HasMessages());
        const std::string written = ReadWholeFile(imagePath);
        EXPECT_EQ(written.size(), image.GetImageBytes());
        EXPECT_EQ(CompareWithReference(image, written, reference), "");
        if (sparseSource) {
            EXPECT_LT(AllocatedBytes(imagePath), 2 * MiB) << "of an image of " << written.size() << " bytes";
        }

        JobOutcome piped = JobOutcome::FAILED;
        const std::string throughPipe = RunThroughPipe(m_dir / "src", fifo, kind, &piped);
        EXPECT_EQ(piped, JobOutcome::BUILT);
        EXPECT_EQ(throughPipe.size(), image.GetImageBytes());
        EXPECT_EQ(CompareWithReference(image, throughPipe, reference), "");
    }
    EXPECT_FALSE(g_messageList.HasMessages());
}

// UDF 2.50 into a regular file: the metadata file's content is read back
// from the mirror written before it, also where the image begins at the
// descriptor's position rather than at the file's start, and a stop inside
// that copy writes exactly the sectors accepted before it.
TEST_F(JobTest, MetadataFileReadBackFromTheOutput)
{
    CImageBuilder image;
    ASSERT_TRUE(image.Plan(m_dir / "src", FS_UDF250));
    const std::string reference = AssembleReferenceImage(image);
    const uint64_t copyStart = MetadataFileSector(image);
    ASSERT_GT(copyStart, 0u);

    const std::string inPlace = m_dir / "in-place.img";
    const std::string prefix = "written before the image";
    for (int64_t stopAfter : {int64_t(-1), int64_t(copyStart + 1)}) {
        SCOPED_TRACE(stopAfter);
        MakeFile(inPlace, prefix);
        const int fd = ::open(inPlace.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 0, SEEK_END), off_t(prefix.size()));
        RecordingObserver observer;
        observer.m_nStopAfter = stopAfter;
        CImageJob job(&observer);
        job.m_nOutputFd = fd;  // closed by the job
        EXPECT_EQ(job.Run(m_dir / "src", inPlace, FS_UDF250),
                  stopAfter < 0 ? JobOutcome::BUILT : JobOutcome::STOPPED);
        EXPECT_FALSE(g_messageList.HasMessages());
        const std::string written = ReadWholeFile(inPlace);
        ASSERT_GE(written.size(), prefix.size());
        EXPECT_EQ(written.substr(0, prefix.size()), prefix);
        if (stopAfter < 0) {
            EXPECT_EQ(CompareWithReference(image, written.substr(prefix.size()), reference), "");
        } else {
            EXPECT_EQ(observer.m_nProgressCalls, uint64_t(stopAfter));
            EXPECT_EQ(written.size() - prefix.size(), uint64_t(stopAfter) * SECTOR_SIZE);
            EXPECT_EQ(CheckPrefix(image, reference, written.substr(prefix.size())), "");
        }
    }
}

// A fault of the program (a failed check) or of the machine (no memory)
// anywhere in the run ends it as a failure with its own message, never as a
// success and never through std::terminate.
TEST_F(JobTest, InternalErrorsAndShortagesOfMemoryFailTheRunWithTheirMessage)
{
    class ThrowingObserver : public RecordingObserver {
    public:
        explicit ThrowingObserver(std::function<void()> raise) : m_raise(std::move(raise)) {}
        BOOL OnJobProgress(uint32_t bytes) override
        {
            if (++m_nCalls == 20)
                m_raise();
            return RecordingObserver::OnJobProgress(bytes);
        }
        std::function<void()> m_raise;
        int m_nCalls = 0;
    };
    struct Case {
        std::function<void()> raise;
        CString message;
    };
    const Case cases[] = {
        {[] { INTERNAL_CHECK(1 + 1 == 3); },
         FormatText(LoadText(IDS_INTERNAL_ERROR), {"tests/writer/image_job_test.cpp:" + std::to_string(__LINE__ - 1) +
                                                       ": 1 + 1 == 3"})},
        {[] { throw std::bad_alloc(); }, LoadText(IDS_OUT_OF_MEMORY)},
    };
    for (const Case& c : cases) {
        ThrowingObserver observer(c.raise);
        CImageJob job(&observer);
        EXPECT_EQ(job.Run(m_dir / "src", m_dir / "out.iso", FS_UDF_BRIDGE), JobOutcome::FAILED);
        EXPECT_FALSE(job.m_file.IsOpen());
        EXPECT_EQ(g_messageList.GetMessages(), CStringList{c.message});
        g_messageList.TakeAll();
    }
}
