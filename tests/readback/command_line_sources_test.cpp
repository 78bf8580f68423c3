// What the command line takes in: several sources and graft points (read
// back by outside readers), the entries a scan cannot store (named, counted,
// refused with --strict, named again by --verify), an unreadable source
// folder, and exclusion patterns.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "writer/image_builder.h"
#include "iso9660/volume_descriptor_fields.h"
#include "support/oracles.h"
#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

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

// Several sources and graft points: folders merged into the root, files put
// in the root or renamed at a path, folders made for a path; read back by
// bsdtar, 7-Zip and xorriso in every hierarchy, and by --verify from the same
// operands, also from a path list.
TEST_F(SourcesTest, SeveralSourcesAndGraftPointsReadBack)
{
    const std::string m = m_dir.Path();
    MakeFile(m + "/d1/a.txt", "a from d1");
    MakeFile(m + "/d1/sub/x.txt", "x in d1/sub");
    MakeFile(m + "/d2/b.txt", "b from d2");
    MakeFile(m + "/d2/sub/y.txt", "y in d2/sub");
    MakeFile(m + "/d2/sub/same.txt", "one file");
    ASSERT_EQ(::link((m + "/d2/sub/same.txt").c_str(), (m + "/d1/sub/same.txt").c_str()), 0);
    MakeFile(m + "/readme.md", "the readme");
    MakeFile(m + "/papers/guide.txt", "a guide");
    MakeFile(m + "/papers/deep/more.txt", "more");
    const std::vector<std::string> operands = {m + "/d1", m + "/d2", m + "/readme.md", "docs/manual=" + m + "/papers",
                                               "extra/notes.txt=" + m + "/readme.md", "/kept/=" + m + "/readme.md"};
    struct Entry {
        const char* path;
        const char* source;  // "" for a folder
    };
    const Entry entries[] = {
        {"/a.txt", "/d1/a.txt"},         {"/b.txt", "/d2/b.txt"},
        {"/docs", ""},                   {"/docs/manual", ""},
        {"/docs/manual/deep", ""},       {"/docs/manual/deep/more.txt", "/papers/deep/more.txt"},
        {"/docs/manual/guide.txt", "/papers/guide.txt"},
        {"/extra", ""},                  {"/extra/notes.txt", "/readme.md"},
        {"/kept", ""},                   {"/kept/readme.md", "/readme.md"},
        {"/readme.md", "/readme.md"},    {"/sub", ""},
        {"/sub/same.txt", "/d1/sub/same.txt"}, {"/sub/x.txt", "/d1/sub/x.txt"},
        {"/sub/y.txt", "/d2/sub/y.txt"},
    };
    std::vector<Expected> expected;
    for (const Entry& e : entries) {
        const std::string source = *e.source ? m + e.source : m;
        expected.push_back(Expected{e.path, source, *e.source == 0, *e.source ? FileSize(source) : 0});
    }
    const std::string image = m + "/out.iso";
    std::vector<std::string> args = {"-k", "bridge"};
    args.insert(args.end(), operands.begin(), operands.end());
    args.push_back(image);
    const ProcessResult built = RunZorvane(args);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The label comes from the first folder.
    EXPECT_EQ(ReadWholeFile(image).substr(16 * SECTOR_SIZE + VD_VOLUME_IDENTIFIER, 3), "d1 ");

    const std::string scratch = m + "/scratch";
    MakeFolders(scratch);
    ImageToRead read;
    read.image = image;
    read.kind = FS_UDF_BRIDGE;
    read.joliet = read.udf = expected;
    read.scratch = scratch;
    EXPECT_EQ(ReadBack(read, {{"bsdtar", View::JOLIET}, {"xorriso", View::JOLIET}, {"7zz", View::JOLIET}, {"7zz", View::UDF}}),
              "");

    // --verify from the same operands agrees, from a path list (a file or
    // standard input) too; with a source missing, it does not.
    std::vector<std::string> verify = {"--verify", image};
    verify.insert(verify.end(), operands.begin(), operands.end());
    const ProcessResult same = RunZorvane(verify);
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    std::string list;
    for (size_t i = 1; i < operands.size(); ++i)
        list += operands[i] + "\n";
    MakeFile(m + "/list", "\n" + list);
    const ProcessResult fromList = RunZorvane({"--verify", "--path-list", m + "/list", image, operands[0]});
    EXPECT_EQ(fromList.exitCode, 0) << fromList.out << fromList.err;
    const ProcessResult fromStdin =
        RunProcess({"sh", "-c", "printf '" + list + "' | \"$0\" -k bridge --print-size --path-list - \"$1\" \"$2\"",
                    ZorvaneBinary(), operands[0], m + "/ignored.iso"});
    const ProcessResult printed = RunZorvane({"-k", "bridge", "--print-size", "--path-list", m + "/list", operands[0], m + "/x.iso"});
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, printed.out);
    EXPECT_EQ(printed.out, std::to_string(FileSize(image) / 2048) + "\n");
    const ProcessResult fewer = RunZorvane({"--verify", image, m + "/d1", m + "/d2"}, {"LC_ALL=C"});
    EXPECT_EQ(fewer.exitCode, 1);
    EXPECT_NE(fewer.out.find("Joliet: /docs: folder not in the source folder\n"), std::string::npos) << fewer.out;
}

// Two sources that put different things at one path are refused before
// anything is written, both named; the same file twice, or one folder
// twice, is not a collision.
TEST_F(SourcesTest, SourcesThatCollideAreRefusedWithBothNamed)
{
    const std::string m = m_dir.Path();
    MakeFile(m + "/d1/a.txt", "a");
    MakeFile(m + "/d1/sub/x.txt", "x");
    MakeFile(m + "/other.txt", "other");
    MakeFile(m + "/d3/a.txt/inner.txt", "a folder named a.txt");
    struct Case {
        std::vector<std::string> sources;
        std::string first;   // the two paths named, "" when the build succeeds
        std::string second;
    };
    const Case cases[] = {
        {{m + "/d1", "a.txt=" + m + "/other.txt"}, m + "/d1/a.txt", m + "/other.txt"},
        {{m + "/d1", m + "/d3"}, m + "/d1/a.txt", m + "/d3/a.txt"},
        {{"a.txt/x=" + m + "/other.txt", m + "/d1"}, "a.txt/", m + "/d1/a.txt"},
        {{m + "/d1", "sub/x.txt=" + m + "/other.txt"}, m + "/d1/sub/x.txt", m + "/other.txt"},
        {{m + "/d1", m + "/d1"}, "", ""},
        {{m + "/d1", "sub=" + m + "/d1/sub", "a.txt=" + m + "/d1/a.txt"}, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string image = m + "/out" + std::to_string(n++) + ".iso";
        std::vector<std::string> args = c.sources;
        args.push_back(image);
        const ProcessResult r = RunProcess([&] {
            std::vector<std::string> argv = {ZorvaneBinary()};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(), nullptr, ENGLISH);
        if (c.first.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << c.first;
        const std::string collides = ": Two sources put different things at the same place in the image.\n";
        EXPECT_EQ(r.err, "zorvane: " + c.first + collides + "zorvane: " + c.second + collides +
                             "zorvane: The image file could not be created.\n");
        EXPECT_FALSE(PathExists(image));
        // The size is refused the same way.
        std::vector<std::string> size = {ZorvaneBinary(), "--size"};
        size.insert(size.end(), c.sources.begin(), c.sources.end());
        size.push_back(image);
        EXPECT_EQ(RunProcess(size, nullptr, ENGLISH).exitCode, 1);
    }
    const ProcessResult missing = RunProcess({ZorvaneBinary(), m + "/d1", m + "/none", m + "/x.iso"}, nullptr, ENGLISH);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("zorvane: " + m + "/none: The folder or file was not found.\n"), std::string::npos)
        << missing.err;
}
