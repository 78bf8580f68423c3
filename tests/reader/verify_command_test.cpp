// zorvane --verify, --list and --verify-after, run as the user runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/string_table.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

class VerifyCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakePatternFile(m_temp / "src/a.txt", 100, 1);
        MakePatternFile(m_temp / "src/sub/b.bin", 70000, 2);
        MakeFile(m_temp / "src/sub/empty", "");
    }

    std::string Source() const { return m_temp / "src"; }

    TempFolder m_temp{"zorvane-verify"};
};

TEST_F(VerifyCommandTest, ExitCodesAndLines)
{
    const std::string image = m_temp / "out.iso";
    ProcessResult build = RunZorvane({"--kind", "bridge", "--verify-after", Source(), image});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    ProcessResult ok = RunZorvane({"--verify", image, Source()});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("イメージはフォルダと一致しています。"), std::string::npos) << ok.out;
    EXPECT_EQ(RunZorvane({"--verify", image}).exitCode, 0);

    // Other bytes, the same time (a time of its own is a difference too).
    struct stat before;
    ASSERT_EQ(::stat((m_temp / "src/sub/b.bin").c_str(), &before), 0);
    MakePatternFile(m_temp / "src/sub/b.bin", 70000, 3);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_temp / "src/sub/b.bin").c_str(), times, 0), 0);
    ProcessResult differs = RunZorvane({"--verify", image, Source()});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_NE(differs.out.find("ISO 9660, Joliet, UDF: /sub/b.bin: データがバイト 0 から元のファイルと異なります\n"),
              std::string::npos)
        << differs.out;
    EXPECT_NE(differs.out.find("イメージに 1 件の誤りまたは相違が見つかりました。"), std::string::npos) << differs.out;

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--verify"}, {"--verify", "--path-list", m_temp / "no such list", image}, {"--list"}, {"--list", "--verify", image},
             {"--verify", "--size", image}}) {
        EXPECT_EQ(RunZorvane(args).exitCode, 2) << args.size();
    }
    // Errors on standard error, one line each after the program's name.
    const std::string nowhere = m_temp / "no such.iso";
    for (const char* mode : {"--verify", "--list"}) {
        ProcessResult missing = RunZorvane({mode, nowhere});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err, "zorvane: " + nowhere + ": イメージファイルを読み込めません: ファイルが見つかりません。\n")
            << mode;
    }
    ProcessResult english = RunZorvane({"--verify", nowhere}, {"LANG=en_US.UTF-8"});
    EXPECT_EQ(english.err, "zorvane: " + nowhere + ": The image file cannot be read: The file was not found.\n");
    ProcessResult deviceAsSource = RunZorvane({"--verify", image, "/dev/null"});
    EXPECT_EQ(deviceAsSource.exitCode, 1);
    EXPECT_EQ(deviceAsSource.err, CliPathLine(IDS_NOT_A_FOLDER, "/dev/null"));
}

TEST_F(VerifyCommandTest, ListPrintsEveryEntryOnce)
{
    const std::string image = m_temp / "out.iso";
    ASSERT_EQ(RunZorvane({"--kind", "udf", Source(), image}).exitCode, 0);
    ProcessResult list = RunZorvane({"--list", "-v", image});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    size_t lines = 0;
    for (char c : list.out)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u) << list.out;  // root, a.txt, sub, sub/b.bin, sub/empty
    EXPECT_NE(list.out.find("UDF\t70000\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\t/sub/b.bin\n"), std::string::npos) << list.out;
}

// What is neither a file nor a block device is refused at once: a FIFO
// would block the open, a character device has no size.
TEST_F(VerifyCommandTest, WhatIsNoFileNorBlockDeviceIsRefusedWithoutWaiting)
{
    const std::string fifo = m_temp / "fifo.iso";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")})
        for (const char* mode : {"--verify", "--list"}) {
            SCOPED_TRACE(path + " " + mode);
            const ProcessResult run = RunZorvaneWhile({mode, path}, [](pid_t) {}, 20);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "zorvane: " + path + ": イメージファイルを読み込めません: ファイルでもブロックデバイスでもありません。\n");
        }
}

// --verify and --list read under a shared lock: a build's exclusive lock
// refuses them, another reader's shared lock does not.
TEST_F(VerifyCommandTest, AnImageABuildHoldsIsNotRead)
{
    const std::string image = m_temp / "out.iso";
    ASSERT_EQ(RunZorvane({Source(), image}).exitCode, 0);
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const char* mode : {"--verify", "--list"}) {
        const ProcessResult held = RunZorvane({mode, image});
        EXPECT_EQ(held.exitCode, 1) << mode;
        EXPECT_EQ(held.err.find("zorvane: " + image + ": イメージファイルを読み込めません: "), 0u) << held.err;
    }
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
    EXPECT_EQ(RunZorvane({"--list", image}).exitCode, 0);
    ::close(fd);
}

// Whether the process maps the file (the read-back of --verify-after maps
// the image; the build writes it without a mapping), and whether it is
// stopped. False for both once it has ended.
bool Maps(pid_t pid, const std::string& path)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            return true;
    return false;
}

char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? 'X' : text[paren + 2];
}

// --verify-after reads the image back under the build's lock: a second
// run on the same IMAGE while the first is stopped inside its read-back is
// refused as a file in use (10055), and the first still verifies.
TEST_F(VerifyCommandTest, TheReadBackOfVerifyAfterHoldsTheImagesLock)
{
    MakePatternFile(m_temp / "src/large.bin", 24 << 20, 4);
    const std::string image = m_temp / "locked.iso";
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(m_temp.Path().c_str(), resolved), nullptr);
    const std::string mapped = std::string(resolved) + "/locked.iso";
    ProcessResult second;
    bool caught = false;
    // The read-back lasts a few milliseconds: watched closely, it is
    // caught at the first try nearly always.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        const ProcessResult first = RunZorvaneWhile(
            {"--verify-after", Source(), image},
            [&](pid_t pid) {
                for (;;) {
                    const char state = ProcessState(pid);
                    if (state == 'Z' || state == 'X')
                        return;
                    if (!Maps(pid, mapped))
                        continue;
                    ::kill(pid, SIGSTOP);
                    while (ProcessState(pid) != 'T' && ProcessState(pid) != 'Z')
                        ::usleep(100);
                    if (Maps(pid, mapped)) {
                        caught = true;
                        second = RunZorvane({Source(), image});
                    }
                    ::kill(pid, SIGCONT);
                    return;
                }
            },
            60);
        EXPECT_EQ(first.exitCode, 0) << first.err;
    }
    ASSERT_TRUE(caught) << "the read-back was not caught in five runs";
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, CliFileErrorLine(image, IDS_IMAGE_CREATE_FAILED, FILE_ERR_SHARING_VIOLATION) + CliFailedLine());
    EXPECT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
}

// A bridge image whose UDF recognition sequence and anchors were wiped
// reads as a good Joliet image; checked as a bridge image it fails, and a
// kind that does not fit is named either way.
TEST_F(VerifyCommandTest, TheStatedKindMustHoldItsHierarchies)
{
    const std::string image = m_temp / "out.iso";
    ASSERT_EQ(RunZorvane({"--kind", "bridge", Source(), image}).exitCode, 0);
    EXPECT_EQ(RunZorvane({"--verify", "--kind", "bridge", image, Source()}).exitCode, 0);
    const ProcessResult asUdf = RunZorvane({"--verify", "-k", "udf", image});
    EXPECT_EQ(asUdf.exitCode, 1);
    EXPECT_NE(asUdf.out.find("ISO 9660: an image of the kind udf holds no such hierarchy\n"), std::string::npos)
        << asUdf.out;

    std::string bytes = ReadWholeFile(image);
    ASSERT_GT(bytes.size(), 300u * 2048);
    const size_t sectors = bytes.size() / 2048;
    // The extended area after the ISO 9660 descriptors (BEA01, NSR02, TEA01)
    // and every anchor.
    for (size_t sector = 16; sector < 32; ++sector)
        if (bytes.compare(sector * 2048 + 1, 5, "BEA01") == 0 || bytes.compare(sector * 2048 + 1, 5, "NSR02") == 0 ||
            bytes.compare(sector * 2048 + 1, 5, "TEA01") == 0)
            bytes.replace(sector * 2048, 2048, std::string(2048, '\0'));
    for (size_t sector : {size_t(256), sectors - 1, sectors - 257})
        bytes.replace(sector * 2048, 2048, std::string(2048, '\0'));
    std::ofstream(image, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

    EXPECT_EQ(RunZorvane({"--verify", image}).exitCode, 0);  // a Joliet image, as far as it shows
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--verify", "--kind", "bridge", image, Source()}, {"--verify", "--kind", "bridge", image}}) {
        const ProcessResult wiped = RunZorvane(args);
        EXPECT_EQ(wiped.exitCode, 1) << args.size();
        EXPECT_NE(wiped.out.find("UDF: not found: an image of the kind bridge holds one\n"), std::string::npos)
            << wiped.out;
    }
}

// A burned disc or a loop device: read with the size the device gives.
TEST_F(VerifyCommandTest, ABlockDeviceVerifiesAgainstItsFolder)
{
    const std::string image = m_temp / "out.iso";
    ASSERT_EQ(RunZorvane({"--kind", "bridge", Source(), image}).exitCode, 0);
    if (geteuid() != 0 || !ToolAvailable("losetup"))
        GTEST_SKIP() << "a loop device needs root and losetup";
    const ProcessResult attach = RunProcess({"losetup", "--find", "--show", "--read-only", image});
    if (attach.exitCode != 0)
        GTEST_SKIP() << "no loop device here: " << attach.err;
    std::string device = attach.out;
    while (!device.empty() && device.back() == '\n')
        device.pop_back();
    const ProcessResult verify = RunZorvane({"--verify", "--kind", "bridge", device, Source()});
    const ProcessResult list = RunZorvane({"--list", device});
    RunProcess({"losetup", "--detach", device});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("イメージはフォルダと一致しています。"), std::string::npos) << verify.out;
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("UDF\t70000\t"), std::string::npos) << list.out;
}

}  // namespace

// Files of several compare blocks are read a block ahead: a difference in
// any block, the last one cut short, and a source that ends early are named
// at their byte.
TEST_F(VerifyCommandTest, DifferencesInEveryBlockOfALargeFile)
{
    constexpr uint64_t SIZE = (3 << 20) + 1000;  // three blocks and a piece
    const std::string big = m_temp / "src/big.bin";
    MakePatternFile(big, SIZE, 4);
    const std::string image = m_temp / "big.iso";
    ASSERT_EQ(RunZorvane({"--kind", "bridge", Source(), image}).exitCode, 0);
    EXPECT_EQ(RunZorvane({"--verify", image, Source()}).exitCode, 0);
    const std::string original = ReadWholeFile(big);
    for (uint64_t at : {uint64_t(5), uint64_t(1 << 20), uint64_t((2 << 20) + 77), SIZE - 1}) {
        std::string changed = original;
        changed[at] = char(changed[at] ^ 0x40);
        MakeFile(big, changed);
        const ProcessResult r = RunZorvane({"--verify", image, Source()}, {"LC_ALL=C"});
        EXPECT_EQ(r.exitCode, 1) << at;
        EXPECT_NE(r.out.find("/big.bin: its data differ from the source from byte " + std::to_string(at) + "\n"),
                  std::string::npos)
            << r.out;
    }
    MakeFile(big, original.substr(0, (2 << 20) + 5));
    const ProcessResult r = RunZorvane({"--verify", image, Source()}, {"LC_ALL=C"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("/big.bin: size"), std::string::npos) << r.out;
}
