// The image's output as the command line meets it: interrupted and killed
// runs, standard output into a file that held something, a terminal as
// standard output, and an image path that names a file of the source.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/string_table.h"
#include "platform/text.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr uint64_t BIG = 48u << 20;  // takes the build long enough to be caught

class CommandLineOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/big/data.bin", BIG, 2);
    }
    std::string Partial(const std::string& image) const { return image + ".zorvane-partial"; }
    TempFolder m_dir{"zorvane-cli-out"};
};

// Waits until `path` holds at least `bytes` or the process has ended.
bool WaitForSize(const std::string& path, uint64_t bytes, pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) >= bytes)
            return true;
        if (::kill(pid, 0) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace

// Ctrl-C (SIGINT) and SIGTERM at ten moments each of the write (the partial
// file at 0% to 90% of the image): the run ends as stopped (130, 143) and says
// the old image was kept, which keeps every byte; no partial file stays. A
// run the signal reached only after it was done has written the new image.
TEST_F(CommandLineOutputTest, SignalsAtTwentyMomentsKeepTheOldImage)
{
    const std::string image = m_dir / "out.iso";
    const std::string old = "the old image";
    int stopped = 0;
    for (int signal : {SIGINT, SIGTERM}) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " at " + std::to_string(tenth * 10) + "%");
            MakeFile(image, old);
            const ProcessResult r = RunZorvaneWhile({"--quiet", m_dir / "src", image}, [&](pid_t pid) {
                WaitForSize(Partial(image), BIG / 10 * uint64_t(tenth), pid);
                ::kill(pid, signal);
            }, 30);
            ASSERT_FALSE(r.timedOut);
            EXPECT_FALSE(PathExists(Partial(image)));
            if (r.exitCode == 0) {
                EXPECT_GT(FileSize(image), BIG);  // done before the signal came
                continue;
            }
            ++stopped;
            EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
            EXPECT_EQ(r.err, "") << "--quiet says nothing of a stop";
            EXPECT_EQ(ReadWholeFile(image), old);
        }
    }
    EXPECT_GE(stopped, 10);
    // Without --quiet the stop says where the image stands.
    MakeFile(image, old);
    const ProcessResult r = RunZorvaneWhile({m_dir / "src", image}, [&](pid_t pid) {
        WaitForSize(Partial(image), BIG / 4, pid);
        ::kill(pid, SIGTERM);
    }, 30);
    if (r.exitCode == 128 + SIGTERM) {
        EXPECT_EQ(r.err.substr(r.err.find(CliLine("", LoadText(IDS_STOPPED)))),
                  CliLine("", LoadText(IDS_STOPPED)) + CliLine("", LoadText(IDS_OLD_IMAGE_KEPT)));
    }
}

// Killed outright (SIGKILL) in the middle of the write, a run leaves the old
// image whole and its partial file under a name that says what it is. The
// next run removes it: here the image lies in its own source folder, and
// the partial file does not find its way into the new image.
TEST_F(CommandLineOutputTest, KilledRunLeavesAPartialFileTheNextRunRemoves)
{
    const std::string image = m_dir / "src/self.iso";
    ASSERT_EQ(RunZorvane({"--quiet", m_dir / "src", image}).exitCode, 0);
    const std::string first = ReadWholeFile(image);
    const ProcessResult killed = RunZorvaneWhile({"--quiet", m_dir / "src", image}, [&](pid_t pid) {
        EXPECT_TRUE(WaitForSize(Partial(image), BIG / 2, pid));
        ::kill(pid, SIGKILL);
    }, 30);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_TRUE(ReadWholeFile(image) == first);
    EXPECT_TRUE(PathExists(Partial(image)));

    ASSERT_EQ(RunZorvane({"--quiet", m_dir / "src", image}).exitCode, 0);
    EXPECT_FALSE(PathExists(Partial(image)));
    EXPECT_EQ(FileSize(image), first.size());
    const ProcessResult list = RunZorvane({"--list", image});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.find("zorvane-partial"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("self.iso"), std::string::npos) << list.out;
}

// Standard output that is a file which held something (1<>): the old bytes
// are written over everywhere the image lies, zeros included, so the file
// holds exactly the image a fresh file gets (and nothing changes past it).
TEST_F(CommandLineOutputTest, StandardOutputOverAnOldFileGetsEveryZero)
{
    ::unlink((m_dir / "src/big/data.bin").c_str());
    MakeFile(m_dir / "src/empty.txt", "");
    for (const char* kind : {"joliet", "udf"}) {
        SCOPED_TRACE(kind);
        const std::string fresh = m_dir / "fresh.iso";
        const std::string reused = m_dir / "reused.iso";
        const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1300000000", "TZ=UTC"};
        ProcessResult r = RunZorvane({"--kind", kind, m_dir / "src", fresh}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string image = ReadWholeFile(fresh);
        MakeFile(reused, std::string(image.size() + 5000, '\xee'));
        r = RunProcess({"/bin/sh", "-c", "exec \"$0\" --kind \"$1\" \"$2\" - 1<>\"$3\"", ZorvaneBinary(), kind,
                        m_dir / "src", reused},
                       nullptr, {"SOURCE_DATE_EPOCH=1300000000", "TZ=UTC", JAPANESE_MESSAGES});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string got = ReadWholeFile(reused);
        ASSERT_EQ(got.size(), image.size() + 5000);
        EXPECT_TRUE(got.compare(0, image.size(), image) == 0) << "the old bytes show through";
        EXPECT_EQ(got.substr(image.size()), std::string(5000, '\xee'));
    }
}

// "-" with a terminal as standard output is refused before anything is
// read or written, with the text that says to redirect it (exit 2).
TEST_F(CommandLineOutputTest, TerminalAsStandardOutputIsRefused)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const std::string binary = ZorvaneBinary();
    const std::string source = m_dir / "src";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
        ::execl(binary.c_str(), binary.c_str(), source.c_str(), "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    ::close(errPipe[1]);
    std::string err;
    char block[4096];
    for (ssize_t n; (n = ::read(errPipe[0], block, sizeof block)) > 0;)
        err.append(block, size_t(n));
    ::close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find(LoadText(IDS_OUTPUT_IS_TERMINAL)), std::string::npos) << err;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_LE(::read(master, block, sizeof block), 0) << "bytes reached the terminal";
    ::close(master);
}

// An image path that is, or links to, a file of the source is refused
// before anything is written, naming both paths; the file keeps its bytes.
// An empty file there, or an earlier image, is replaced and left out.
TEST_F(CommandLineOutputTest, ImageThatIsAFileOfTheSourceIsRefused)
{
    ::unlink((m_dir / "src/big/data.bin").c_str());
    MakePatternFile(m_dir / "src/doc.txt", 5000, 7);
    const std::string doc = ReadWholeFile(m_dir / "src/doc.txt");
    ASSERT_EQ(::symlink((m_dir / "src/doc.txt").c_str(), (m_dir / "link.iso").c_str()), 0);
    ASSERT_EQ(::link((m_dir / "src/doc.txt").c_str(), (m_dir / "hard.iso").c_str()), 0);
    struct Case {
        std::string image;
        std::string found;  // the source path the refusal names
    };
    const Case cases[] = {
        {m_dir / "src/doc.txt", m_dir / "src/doc.txt"},
        {m_dir / "link.iso", m_dir / "src/doc.txt"},
        {m_dir / "hard.iso", m_dir / "src/doc.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const ProcessResult r = RunZorvane({m_dir / "src", c.image});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, CliLine(c.image, "イメージファイルが元のフォルダのファイルです: " + c.found) + CliFailedLine());
        EXPECT_EQ(ReadWholeFile(m_dir / "src/doc.txt"), doc);
        EXPECT_FALSE(PathExists(c.image + ".zorvane-partial"));
    }
    const std::string empty = m_dir / "src/empty.iso";
    MakeFile(empty, "");
    for (int run = 0; run < 2; ++run) {  // empty, then an earlier image
        const ProcessResult r = RunZorvane({"--quiet", m_dir / "src", empty});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const ProcessResult list = RunZorvane({"--list", empty});
        EXPECT_EQ(list.out.find("empty.iso"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("doc.txt"), std::string::npos) << list.out;
    }
}
