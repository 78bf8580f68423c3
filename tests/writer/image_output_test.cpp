// Where a build puts its image: a partial file renamed over the old image
// once complete (its owner and mode kept, a link followed and kept), the
// locks that keep two writers apart, what a killed run leaves, a name that
// changes while the image is written, and block devices claimed
// exclusively.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/message_list.h"
#include "core/sector_map.h"
#include "core/volume_settings.h"
#include "iso9660/volume_descriptor_fields.h"
#include "platform/output_target.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"

using namespace testsupport;

namespace {

// Asks for nothing; calls `action` once, at the sector numbered m_nAt.
class ActingObserver : public CJobObserver {
public:
    void OnJobPrepare() override {}
    void OnJobStart(uint64_t) override {}
    BOOL OnJobProgress(uint32_t) override
    {
        if (m_nCalls++ == m_nAt && m_action)
            m_action();
        return FALSE;
    }
    int64_t m_nAt = -1;
    int64_t m_nCalls = 0;
    std::function<void()> m_action;
};

class ImageOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SYSTEMTIME date{};
        date.wYear = 2011;
        date.wMonth = 3;
        date.wDay = 4;
        SYSTEMTIME time{};
        g_volumeSettings.ApplyLabelAndDate("OUT", &date, &time);
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/sub/b.bin", 300000, 2);
        MakeFile(m_dir / "src/sub/empty.txt", "");
    }
    std::string Partial(const std::string& image) const { return image + ".zorvane-partial"; }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-output"};
};

}  // namespace

// The replacement is a new file with the old one's permission bits and
// owner (a different owner only as root), at the file a link names; the
// link stays a link. The old file, still open, keeps its bytes to the end.
TEST_F(ImageOutputTest, ReplacementKeepsModeOwnerAndLinks)
{
    const std::string image = m_dir / "img/out.iso";
    const std::string link = m_dir / "link.iso";
    MakeFile(image, "the old image");
    ASSERT_EQ(::symlink("img/out.iso", link.c_str()), 0);
    ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(image.c_str(), 1234, 5678), 0);
    }
    struct stat before;
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    const int reader = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    CImageJob job(nullptr);
    ASSERT_EQ(job.Run(m_dir / "src", link, FS_UDF_BRIDGE), JobOutcome::BUILT);
    EXPECT_EQ(job.m_nOutputNote, 0);
    struct stat after, linkStat;
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    ASSERT_EQ(::lstat(link.c_str(), &linkStat), 0);
    EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_size % 2048, 0);
    EXPECT_FALSE(PathExists(Partial(image)));
    char old[13];
    EXPECT_EQ(::pread(reader, old, sizeof old, 0), ssize_t(sizeof old));
    EXPECT_EQ(std::string(old, sizeof old), "the old image");
    ::close(reader);
}

// A partial file that a killed run left is removed by the next run; one
// that a living writer holds refuses the image as in use (10055, 10066),
// as does an old image that another holds locked. Neither is touched.
TEST_F(ImageOutputTest, PartialFilesAndLocksOfOtherWriters)
{
    const std::string image = m_dir / "out.iso";
    MakeFile(Partial(image), "left by a killed run");
    {
        CImageJob job(nullptr);
        ASSERT_EQ(job.Run(m_dir / "src", image, FS_JOLIET), JobOutcome::BUILT);
        EXPECT_FALSE(PathExists(Partial(image)));
    }
    const std::string first = ReadWholeFile(image);

    for (const std::string& held : {Partial(image), image}) {
        SCOPED_TRACE(held);
        if (held != image)
            MakeFile(held, "being written");
        const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(m_dir / "src", image, FS_JOLIET), JobOutcome::FAILED);
        EXPECT_EQ(g_messageList.GetMessages(),
                  CStringList{image + "\n" + LoadText(IDS_IMAGE_CREATE_FAILED) + "\n" + FileCauseText(FILE_ERR_SHARING_VIOLATION)});
        g_messageList.TakeAll();
        EXPECT_EQ(job.m_nOutputNote, 0);
        EXPECT_TRUE(ReadWholeFile(image) == first);
        if (held != image) {
            EXPECT_EQ(ReadWholeFile(held), "being written");
        }
        ::close(fd);
        ::unlink(Partial(image).c_str());
    }
}

// While one run writes its image, a second run of the same name is refused
// (in the same process as in another: the locks are the files' own), and
// the first completes.
TEST_F(ImageOutputTest, SecondRunWhileTheFirstWritesIsRefused)
{
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old image" : "new name");
        const std::string image = m_dir / (old ? "old.iso" : "new.iso");
        if (old) {
            MakeFile(image, "the old image");
        }
        ActingObserver observer;
        observer.m_nAt = 20;
        JobOutcome second = JobOutcome::BUILT;
        CStringList secondMessages;
        observer.m_action = [&] {
            CImageJob job(nullptr);
            second = job.Run(m_dir / "src", image, FS_JOLIET);
            secondMessages = g_messageList.GetMessages();
            g_messageList.TakeAll();
        };
        CImageJob job(&observer);
        EXPECT_EQ(job.Run(m_dir / "src", image, FS_JOLIET), JobOutcome::BUILT);
        EXPECT_EQ(second, JobOutcome::FAILED);
        EXPECT_EQ(secondMessages,
                  CStringList{image + "\n" + LoadText(IDS_IMAGE_CREATE_FAILED) + "\n" + FileCauseText(FILE_ERR_SHARING_VIOLATION)});
        EXPECT_FALSE(g_messageList.HasMessages());
        EXPECT_EQ(FileSize(image) % 2048, 0u);
        EXPECT_GT(FileSize(image), 20u * 2048);
    }
}

// The image's name changes while the image is written (a FIFO or another
// file put there, the old image removed): the run fails naming the image,
// what now stands at the name is not touched, and no partial file stays.
TEST_F(ImageOutputTest, NameChangedWhileWrittenIsLeftAlone)
{
    const std::string image = m_dir / "out.iso";
    struct Case {
        const char* name;
        bool old;
        std::function<void()> change;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"FIFO put in place of the old image", true,
         [&] {
             ::unlink(image.c_str());
             ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
         },
         [&] {
             struct stat st;
             ASSERT_EQ(::lstat(image.c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"another file put at a new name", false, [&] { MakeFile(image, "someone else's"); },
         [&] { EXPECT_EQ(ReadWholeFile(image), "someone else's"); }},
        {"old image removed", true, [&] { ::unlink(image.c_str()); }, [&] { EXPECT_FALSE(PathExists(image)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(image.c_str());
        if (c.old)
            MakeFile(image, "the old image");
        ActingObserver observer;
        observer.m_nAt = 30;
        observer.m_action = c.change;
        CImageJob job(&observer);
        EXPECT_EQ(job.Run(m_dir / "src", image, FS_UDF), JobOutcome::FAILED);
        EXPECT_EQ(g_messageList.GetMessages(), CStringList{FormatText(LoadText(IDS_FILE_CHANGED), {image})});
        g_messageList.TakeAll();
        c.check();
        EXPECT_FALSE(PathExists(Partial(image)));
    }
    ::unlink(image.c_str());
}

// The partial file's name fits every name's folder entry: a name too long
// for the suffix is shortened (never inside a UTF-8 character) and keeps a
// hash of the whole name, so two long names differ.
TEST_F(ImageOutputTest, PartialNamesFitAndDiffer)
{
    const std::string kana = "\xe3\x81\x82";  // one 3-byte character
    std::string longA(240, 'a');
    std::string longB = longA;
    longB.back() = 'b';
    std::string longKana;
    while (longKana.size() + kana.size() <= 255)
        longKana += kana;
    EXPECT_EQ(COutputTarget::PartialName("x.iso"), "x.iso.zorvane-partial");
    for (const std::string& name : {longA, longB, longKana}) {
        const std::string partial = COutputTarget::PartialName(name);
        EXPECT_LE(partial.size(), 255u);
        EXPECT_EQ(partial.substr(partial.size() - 16), ".zorvane-partial");
        const size_t tilde = partial.rfind('~');
        ASSERT_NE(tilde, std::string::npos);
        EXPECT_EQ(name.compare(0, tilde, partial, 0, tilde), 0);
        if (name == longKana) {
            EXPECT_EQ(tilde % kana.size(), 0u);  // whole characters kept
        }
    }
    EXPECT_NE(COutputTarget::PartialName(longA), COutputTarget::PartialName(longB));

    // A long image name is written and put in place.
    const std::string image = m_dir / longKana;
    CImageJob job(nullptr);
    ASSERT_EQ(job.Run(m_dir / "src", image, FS_JOLIET), JobOutcome::BUILT);
    EXPECT_GT(FileSize(image), 0u);
}

// A block device is opened exclusively: while another holds it open that
// way (or a file system is mounted from it) a run is refused as in use,
// by name and as standard output; otherwise the image is written into it.
TEST_F(ImageOutputTest, BlockDeviceIsClaimedExclusively)
{
    if (::geteuid() != 0 || !ToolAvailable("losetup"))
        GTEST_SKIP() << "needs root and losetup for a loop device";
    const std::string backing = m_dir / "disk.img";
    MakeFile(backing, std::string(4u << 20, '\x55'));
    ProcessResult r = RunProcess({"losetup", "--find", "--show", backing});
    if (r.exitCode != 0)
        GTEST_SKIP() << "no loop device: " << r.err;
    const std::string device = r.out.substr(0, r.out.find('\n'));
    struct Detach {
        std::string device;
        ~Detach() { RunProcess({"losetup", "-d", device}); }
    } detach{device};

    const int holder = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    {
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(m_dir / "src", device, FS_JOLIET), JobOutcome::FAILED);
        EXPECT_EQ(g_messageList.GetMessages(),
                  CStringList{device + "\n" + LoadText(IDS_IMAGE_CREATE_FAILED) + "\n" + FileCauseText(FILE_ERR_SHARING_VIOLATION)});
        g_messageList.TakeAll();
        const int out = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out, 0);
        CImageJob piped(nullptr);
        piped.m_nOutputFd = out;
        EXPECT_EQ(piped.Run(m_dir / "src", "-", FS_JOLIET), JobOutcome::FAILED);
        EXPECT_EQ(g_messageList.GetMessages(),
                  CStringList{"-\n" + LoadText(IDS_IMAGE_CREATE_FAILED) + "\n" + FileCauseText(FILE_ERR_SHARING_VIOLATION)});
        g_messageList.TakeAll();
        ::close(out);
    }
    ::close(holder);
    CImageJob job(nullptr);
    ASSERT_EQ(job.Run(m_dir / "src", device, FS_JOLIET), JobOutcome::BUILT);
    const std::string written = ReadWholeFile(device);
    EXPECT_EQ(written.substr(16 * SECTOR_SIZE + VD_STANDARD_IDENTIFIER, VD_STANDARD_IDENTIFIER_SIZE), "CD001");
    EXPECT_EQ(written.substr(2048, 16), std::string(16, '\0'));  // zeros are written, not skipped
    EXPECT_EQ(written.back(), '\x55');                           // past the image: as it was
}
