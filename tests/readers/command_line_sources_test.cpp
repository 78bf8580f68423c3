// What the command line takes in: the entries a scan cannot store (named,
// counted, refused with --strict, named again by --verify), and an
// unreadable source folder.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

const std::vector<std::string> ENGLISH = {"LC_ALL=en_US.UTF-8", "LANGUAGE"};

class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set"; }

    // A UNIX socket bound at path (it stays after the descriptor closes).
    static void MakeSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ::close(fd);
    }

    // Runs the program as a user the permissions bind (nobody, when the
    // tests run as root).
    static ProcessResult RunAsUser(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv;
        if (::geteuid() == 0)
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        argv.push_back(ZorvaneBinary());
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, nullptr, ENGLISH);
    }

    TempFolder m_dir{"zorvane-sources"};
};

}  // namespace

// Every entry the scan cannot store is named on a line of its own and
// counted in the closing line; --strict refuses them before the image is
// created; --verify names them as left out by the build.
TEST_F(SourcesTest, EntriesTheScanCannotStoreAreNamedCountedAndRefusedWithStrict)
{
    const std::string src = m_dir / "src";
    MakeFile(src + "/a.txt", "kept");
    MakeFile(src + "/locked/inside.txt", "unreadable");
    MakeFile(src + "/fifo-excluded", "");
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0644), 0);
    MakeSocket(src + "/sock");
    ASSERT_EQ(::symlink("nowhere", (src + "/dead").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", (src + "/loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", (src + "/loop2").c_str()), 0);
    ASSERT_EQ(::symlink(".", (src + "/self").c_str()), 0);  // a folder link to its own folder
    // A FIFO the user excludes is not named.
    ::unlink((src + "/fifo-excluded").c_str());
    ASSERT_EQ(::mkfifo((src + "/fifo-excluded").c_str(), 0644), 0);
    ASSERT_EQ(RunProcess({"chmod", "-R", "a+rwX", m_dir.Path()}).exitCode, 0);
    ASSERT_EQ(::chmod((src + "/locked").c_str(), 0), 0);
    if (::geteuid() != 0 && ::access((src + "/locked").c_str(), R_OK) == 0)
        GTEST_SKIP() << "the file system ignores permissions";

    struct Expected {
        const char* name;
        const char* reason;
    };
    const Expected expected[] = {
        {"dead", "a link whose target does not exist"},
        {"locked", "the contents of a folder that denies access"},
        {"loop1", "a link loop"},
        {"loop2", "a link loop"},
        {"pipe", "a FIFO"},
        {"self", "a link loop"},
        {"sock", "a socket"},
    };
    const std::string image = m_dir / "out.iso";
    const ProcessResult built = RunAsUser({"-x", "fifo-excluded", src, image});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::string lines;
    for (const Expected& e : expected)
        lines += "zorvane: " + src + "/" + e.name + ": left out: " + e.reason + "\n";
    EXPECT_EQ(built.err, lines + "zorvane: The image has been created. 7 entries were left out.\n");

    // The size and the map name them too, on standard error only.
    const ProcessResult size = RunAsUser({"--print-size", "-x", "fifo-excluded", src});
    ASSERT_EQ(size.exitCode, 0) << size.err;
    EXPECT_EQ(size.err, lines);

    // --strict: no image, the same lines, then the refusal.
    const std::string strictImage = m_dir / "strict.iso";
    const ProcessResult strict = RunAsUser({"--strict", "-x", "fifo-excluded", src, strictImage});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_EQ(strict.err, lines + "zorvane: The entries above cannot be stored: no image is made (--strict).\n"
                                  "zorvane: The image file could not be created.\n");
    EXPECT_FALSE(PathExists(strictImage));
    // Nothing left out: --strict builds.
    const ProcessResult clean =
        RunAsUser({"--strict", "-x", "fifo-excluded", "-x", "pipe", "-x", "sock", "-x", "dead", "-x", "loop1", "-x",
                   "loop2", "-x", "locked", "-x", "self", src, strictImage});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.err, "zorvane: The image has been created.\n");

    // --verify names them as left out by the build instead of agreeing.
    const ProcessResult verify = RunAsUser({"--verify", "-x", "fifo-excluded", image, src});
    EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
    for (const Expected& e : expected)
        EXPECT_NE(verify.out.find(src + "/" + e.name + ": left out by the build: " + e.reason + "\n"),
                  std::string::npos)
            << e.name << "\n" << verify.out;
    EXPECT_NE(verify.out.find("7 faults or differences were found in the image."), std::string::npos) << verify.out;
    // --verify-after compares with the tree the build stored: it agrees.
    const ProcessResult after = RunAsUser({"--verify-after", "-x", "fifo-excluded", src, m_dir / "after.iso"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    ::chmod((src + "/locked").c_str(), 0755);
}

// A source folder that cannot be read is an error, never an empty image.
TEST_F(SourcesTest, UnreadableSourceFolderFails)
{
    const std::string src = m_dir / "src";
    MakeFile(src + "/a.txt", "secret");
    ASSERT_EQ(RunProcess({"chmod", "-R", "a+rwX", m_dir.Path()}).exitCode, 0);
    ASSERT_EQ(::chmod(src.c_str(), 0), 0);
    if (::geteuid() != 0 && ::access(src.c_str(), R_OK) == 0)
        GTEST_SKIP() << "the file system ignores permissions";
    MakeFile(m_dir / "other/b.txt", "b");
    const std::string other = m_dir / "other.iso";
    ASSERT_EQ(RunZorvane({m_dir / "other", other}).exitCode, 0);
    ASSERT_EQ(RunProcess({"chmod", "-R", "a+rwX", m_dir / "other", other}).exitCode, 0);
    const std::string image = m_dir / "out.iso";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{src, image}, {"--size", src}, {"--verify", other, src}}) {
        const ProcessResult r = RunAsUser(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("zorvane: " + src + ": The folder could not be read: Access is denied.\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(PathExists(image));
    ::chmod(src.c_str(), 0755);
}

// --exclude takes shell patterns and paths below the source, --exclude-from
// a file of them; a FIFO that a pattern names is not reported.
TEST_F(SourcesTest, ExcludePatternsAndPatternFiles)
{
    const std::string src = m_dir / "src";
    for (const char* file : {"main.c", "main.o", "lib/x.O", "build/tmp/t.txt", "build/keep.txt", "other/build/tmp/k.txt",
                             "notes~", "docs/readme.txt"})
        MakeFile(src + "/" + file, file);
    ASSERT_EQ(::mkfifo((src + "/lib/pipe.o").c_str(), 0644), 0);
    MakeFile(m_dir / "patterns", "*~\n\ndocs/\n");
    const ProcessResult r = RunProcess(
        {ZorvaneBinary(), "--map", "-x", "*.o", "--exclude=build/tmp", "--exclude-from", m_dir / "patterns", src},
        nullptr, ENGLISH);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* kept : {"main.c", "build/keep.txt", "other/build/tmp/k.txt"})
        EXPECT_NE(r.out.find(std::string("data of ") + kept + " ("), std::string::npos) << kept << "\n" << r.out;
    for (const char* gone : {"main.o", "x.O", "t.txt", "notes~", "readme.txt", "docs"})
        EXPECT_EQ(r.out.find(gone), std::string::npos) << gone << "\n" << r.out;
    const ProcessResult missing = RunZorvane({"--exclude-from", m_dir / "none", src, m_dir / "x.iso"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--exclude-from"), std::string::npos) << missing.err;
}
