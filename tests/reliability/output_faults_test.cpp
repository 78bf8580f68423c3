// The image file cannot take what is written: a device that is always full,
// a folder that cannot be created, the file-size limit. Each run fails with
// its text, and what is on disk afterwards is what the texts say.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/message_list.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"

using namespace testsupport;
using namespace reliability;

namespace {

constexpr int KINDS[] = {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF};

class OutputFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplyFixedSettings();
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/sub/big.bin", 3u << 20, 2);  // more than one write block
        MakePatternFile(m_dir / "src/sub/c.bin", 5000, 3);
    }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-outfault"};
};

// The three lines of a file error as the messages show it.
std::string FileErrorText(const std::string& path, int id, int cause)
{
    return path + "\n" + LoadText(id) + "\n" + FileCauseText(cause);
}

}  // namespace

// The image as a link to /dev/full: the open succeeds, every write fails
// with "disk full". The library reports it once; the command line prints it
// with the failure line and exits with 1.
TEST_F(OutputFaults, DeviceThatIsAlwaysFull)
{
    if (!PathExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string link = m_dir / "full.iso";
    ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(m_dir / "src", "/dev/full", kind), JobOutcome::FAILED);
        EXPECT_FALSE(job.m_file.IsOpen());
        EXPECT_EQ(g_messageList.GetMessages(),
                  CStringList{FileErrorText("/dev/full", IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL)});
        EXPECT_EQ(FileCauseText(FILE_ERR_DISK_FULL), "ディスクが満杯です。");
        g_messageList.TakeAll();

        const ProcessResult r = RunProcess(ZorvaneCommand({"--kind", KindName(kind), m_dir / "src", link}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, CliFileErrorLine(link, IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL) + CliFailedLine());
        EXPECT_EQ(r.out, "");
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link was written through, not replaced
    }
}

// A folder of the image path that is a regular file: the folder cannot be
// created, the image not opened (IDS_IMAGE_CREATE_FAILED); the file stays as it was and
// nothing is created. The command line creates no folder: it names the
// missing one (IDS_FOLDER_NOT_FOUND) before it reads the source.
TEST_F(OutputFaults, FolderThatCannotBeCreated)
{
    MakeFile(m_dir / "blocker", "a regular file");
    const std::string image = m_dir / "blocker/deeper/x.iso";
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        CImageJob job(nullptr);
        EXPECT_EQ(job.Run(m_dir / "src", image, kind), JobOutcome::FAILED);
        EXPECT_EQ(g_messageList.GetMessages(), CStringList{FileErrorText(image, IDS_IMAGE_CREATE_FAILED, FILE_ERR_BAD_PATH)});
        g_messageList.TakeAll();

        const ProcessResult r = RunProcess(ZorvaneCommand({"--kind", KindName(kind), m_dir / "src", image}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, CliPathLine(IDS_FOLDER_NOT_FOUND, m_dir / "blocker/deeper") + CliFailedLine());
        EXPECT_EQ(ReadWholeFile(m_dir / "blocker"), "a regular file");
    }
}

// The command line under "ulimit -f BLOCKS", writing `image` (or, with
// bToStdout, standard output redirected to it).
ProcessResult RunLimited(uint64_t blocks, int kind, const std::string& source, const std::string& image,
                         bool bToStdout)
{
    std::vector<std::string> argv = {"sh", "-c",
                                     "ulimit -f " + std::to_string(blocks) + " && exec \"$@\"" +
                                         (bToStdout ? " > '" + image + "'" : ""),
                                     "sh"};
    const std::vector<std::string> zorvane = ZorvaneCommand({"--kind", KindName(kind), source, bToStdout ? "-" : image});
    argv.insert(argv.end(), zorvane.begin(), zorvane.end());
    return RunProcess(argv);
}

// Under "ulimit -f" a write past the limit fails with EFBIG, shown as a full
// disk. An image file that the run would replace keeps every byte, and no
// partial file stays; a new name is left empty of any file. Written in
// place (standard output into a file) the image keeps the whole sectors
// that were written: the limit lies inside a sector (2051 blocks of 512
// bytes are 512.75 sectors), and the file ends after the 512 whole sectors,
// each as the complete build has it.
TEST_F(OutputFaults, FileSizeLimitKeepsTheOldImageOrTheWholeSectorsWritten)
{
    constexpr uint64_t LIMIT_BLOCKS = 2051;
    constexpr uint64_t KEPT = LIMIT_BLOCKS * 512 / SECTOR_SIZE * SECTOR_SIZE;
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        const std::string complete = m_dir / (std::string("complete-") + KindName(kind) + ".iso");
        const std::string limited = m_dir / (std::string("limited-") + KindName(kind) + ".iso");
        ProcessResult r = RunProcess(ZorvaneCommand({"--kind", KindName(kind), m_dir / "src", complete}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string failure = CliFileErrorLine(limited, IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL) + CliFailedLine();

        r = RunLimited(LIMIT_BLOCKS, kind, m_dir / "src", limited, false);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, failure + CliLine("", LoadText(IDS_NO_IMAGE_LEFT)));
        EXPECT_FALSE(PathExists(limited));
        EXPECT_FALSE(PathExists(limited + ".zorvane-partial"));

        MakeFile(limited, "the old image");
        r = RunLimited(LIMIT_BLOCKS, kind, m_dir / "src", limited, false);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, failure + CliLine("", LoadText(IDS_OLD_IMAGE_KEPT)));
        EXPECT_EQ(ReadWholeFile(limited), "the old image");
        EXPECT_FALSE(PathExists(limited + ".zorvane-partial"));

        r = RunLimited(LIMIT_BLOCKS, kind, m_dir / "src", limited, true);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, CliFileErrorLine("-", IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL) + CliFailedLine() +
                             CliPathLine(IDS_IMAGE_INCOMPLETE, "-"));
        EXPECT_EQ(FileSize(limited), KEPT);
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(m_dir / "src", kind));
        ASSERT_GT(plan.GetImageBytes(), KEPT);
        EXPECT_EQ(CheckWholeSectorPrefix(plan, ReadWholeFile(limited), ReadWholeFile(complete)), "");
    }
}

// An image that ends in zero sectors (here the last file is one hole) is
// left as a hole and extended to its size at the end. Past the file-size
// limit that extension (Joliet) or the last anchor behind the hole (UDF)
// fails: the run fails with the write failure, never reports success, and
// an output written in place keeps the whole sectors that were written.
TEST_F(OutputFaults, FileSizeLimitInsideAFinalHoleIsAWriteFailure)
{
    const std::string src = m_dir / "holes";
    MakePatternFile(src + "/a.txt", 100, 1);
    MakeSparseFile(src + "/zz.bin", 4u << 20, 7, {});
    constexpr uint64_t LIMIT_BLOCKS = 2048;  // 1 MiB, inside the hole
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        const std::string complete = m_dir / (std::string("complete-") + KindName(kind) + ".iso");
        const std::string limited = m_dir / (std::string("limited-") + KindName(kind) + ".iso");
        ProcessResult r = RunProcess(ZorvaneCommand({"--kind", KindName(kind), src, complete}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(src, kind));
        ASSERT_EQ(FileSize(complete), plan.GetImageBytes());

        r = RunLimited(LIMIT_BLOCKS, kind, src, limited, false);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, CliFileErrorLine(limited, IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL) + CliFailedLine() +
                             CliLine("", LoadText(IDS_NO_IMAGE_LEFT)));
        EXPECT_FALSE(PathExists(limited));

        r = RunLimited(LIMIT_BLOCKS, kind, src, limited, true);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_LE(FileSize(limited), LIMIT_BLOCKS * 512);
        EXPECT_EQ(CheckWholeSectorPrefix(plan, ReadWholeFile(limited), ReadWholeFile(complete)), "");
    }
}

// Too little memory (an address-space limit) for a tree of 6,000 files: at
// every limit the run either builds the image or fails with "not enough
// memory" (thrown on whichever thread ran short, the scan's helpers
// included), exit 1 and the old image as it was; never an abort.
TEST_F(OutputFaults, ShortageOfMemoryFailsTheRunAndKeepsTheOldImage)
{
    if (SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 300; ++f)
            MakeFile(m_dir / ("many/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"), "file");
    const std::string image = m_dir / "old.iso";
    const std::string old(20000, 'O');
    // The least address space the program loads in (its libraries take
    // most of it): limits just above it leave the build short, whatever
    // the number of helper threads (none on two processors).
    const auto limited = [](unsigned limitKiB, std::vector<std::string> args) {
        args.insert(args.begin(), {"sh", "-c", "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\" \"$@\"",
                                   ZorvaneBinary()});
        return RunProcess(args, nullptr, {"LC_ALL", "LC_MESSAGES=ja_JP.UTF-8"});
    };
    unsigned loads = 20000;
    while (loads < 400000 && limited(loads, {"--version"}).exitCode != 0)
        loads += 1000;
    ASSERT_LT(loads, 400000u) << "the program does not start under any limit";
    int shortages = 0;
    for (unsigned limitKiB : {loads, loads + 1000, loads + 2000, 60000u, 80000u, 120000u}) {
        SCOPED_TRACE(limitKiB);
        MakeFile(image, old);
        const ProcessResult r = limited(limitKiB, {"-q", "-k", "udf", m_dir / "many", image});
        if (r.exitCode == 127)
            continue;  // too little even to load the libraries
        ASSERT_EQ(r.signal, 0) << r.err;
        if (r.exitCode == 0)
            continue;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(LoadText(IDS_OUT_OF_MEMORY)), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(image), old);
        ++shortages;
    }
    EXPECT_GT(shortages, 0) << "no limit was short of memory";
}
