// Rock Ridge read back: images that genisoimage and xorriso write with -R
// and -r, verified against their folder (names, modes, owners, times,
// links, deep folders relocated), differences named, and entries the
// reader does not know said plainly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr int64_t TREE_TIME = 1262304000;  // 2010-01-01 00:00:00 UTC

// Long names, a folder nine levels deep (relocated by the writers), links
// of every kind, modes with the set-id and sticky bits, an empty file.
void MakeLinuxTree(const std::string& src)
{
    MakePatternFile(src + "/" + std::string(200, 'n') + ".txt", 300, 1);
    MakePatternFile(src + "/日本語の長いファイル名は六十四文字を超えても構わないのですがここではそれほど長くはありません.txt", 10, 2);
    MakePatternFile(src + "/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.bin", 5000, 3);
    MakeFile(src + "/empty", "");
    MakePatternFile(src + "/tool", 64, 4);
    MakeFolders(src + "/shared");
    ::symlink("tool", (src + "/relative").c_str());
    ::symlink("/no/such/place", (src + "/absolute").c_str());
    ::symlink("nowhere/at all", (src + "/dangling").c_str());
    ::symlink("d1/d2", (src + "/to-folder").c_str());
    ::symlink("relative", (src + "/chain").c_str());
    ::chmod((src + "/tool").c_str(), 04755);
    ::chmod((src + "/shared").c_str(), 01777);
    ::chmod((src + "/empty").c_str(), 0600);
    ::chmod((src + "/d1/d2").c_str(), 0750);
    RunProcess({"find", src, "-exec", "touch", "-h", "-d", "@" + std::to_string(TREE_TIME), "{}", "+"});
}

struct Writer {
    const char* name;
    std::vector<std::string> argv;  // IMAGE and SOURCE appended as the tool wants them
    bool rational;
};

std::vector<std::string> WriterCommand(const Writer& w, const std::string& src, const std::string& image)
{
    std::vector<std::string> argv = w.argv;
    if (argv[0] == "genisoimage") {
        argv.insert(argv.end(), {"-o", image, src});
    } else {
        argv.insert(argv.end(), {"-outdev", image, "-map", src, "/"});
    }
    return argv;
}

const std::vector<Writer>& Writers()
{
    static const std::vector<Writer> writers = {
        {"genisoimage -R", {"genisoimage", "-quiet", "-R"}, false},
        {"genisoimage -r", {"genisoimage", "-quiet", "-r"}, true},
        {"xorriso -R", {"xorriso", "-report_about", "SORRY", "-rockridge", "on", "-joliet", "off"}, false},
    };
    return writers;
}

class RockRidgeTest : public ::testing::Test {
protected:
    void SetUp() override { MakeLinuxTree(Source()); }
    std::string Source() const { return m_temp / "src"; }

    // The image of the tree by one writer; "" when it cannot be made.
    std::string Write(const Writer& w)
    {
        if (!ReaderAvailable(w.argv[0]))
            return "";
        const std::string image = m_temp / (std::string(w.name).substr(0, 11) + (w.rational ? "r" : "R") + ".iso");
        const ProcessResult r = RunProcess(WriterCommand(w, Source(), image));
        EXPECT_EQ(r.exitCode, 0) << w.name << ": " << r.err;
        return r.exitCode == 0 ? image : "";
    }

    TempFolder m_temp{"zorvane-rock"};
};

}  // namespace

TEST_F(RockRidgeTest, ImagesOfOtherWritersMatchTheirFolder)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string image = Write(w);
        if (image.empty())
            continue;
        const ProcessResult v = RunZorvane({"--verify", image, Source()}, {"LANG=C.UTF-8"});
        EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
        // The deep folder comes back at its place, said plainly, and -r's
        // attributes are not taken for the source's.
        if (w.argv[0] == "genisoimage") {
            EXPECT_NE(v.out.find("Rock Ridge: folders relocated by the writer (RE, CL, PL): 1, read at their places"),
                      std::string::npos)
                << v.out;
        }
        EXPECT_EQ(v.out.find("every entry has owner 0 and no write bits") != std::string::npos, w.rational) << v.out;
    }
}

// The program's own -R and -r images of the tree, links stored, match their
// folder too. Under -r a link loses its write bits like every other entry,
// as genisoimage -r and xorriso -r record it.
TEST_F(RockRidgeTest, OwnImagesWithStoredLinksMatchTheirFolder)
{
    for (const std::string option : {"-R", "-r"}) {
        SCOPED_TRACE(option);
        const std::string image = m_temp / ("own" + option + ".iso");
        const ProcessResult b =
            RunZorvane({option, "--links", "store", "--joliet-truncate", "-q", Source(), image}, {"LANG=C.UTF-8"});
        ASSERT_EQ(b.exitCode, 0) << b.err;
        const ProcessResult v = RunZorvane({"--verify", "--links", "store", image, Source()}, {"LANG=C.UTF-8"});
        EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
        EXPECT_EQ(v.out.find("every entry has owner 0 and no write bits") != std::string::npos, option == "-r") << v.out;
        const ProcessResult l = RunZorvane({"--list", image});
        EXPECT_EQ(l.exitCode, 0) << l.err;
        const std::string link = option == "-r" ? "\tlr-xr-xr-x\t0:0\t/relative -> tool\n"
                                                : "\tlrwxrwxrwx\t" + std::to_string(::getuid()) + ":" +
                                                      std::to_string(::getgid()) + "\t/relative -> tool\n";
        EXPECT_NE(l.out.find(link), std::string::npos) << l.out;
    }
}

TEST_F(RockRidgeTest, ListShowsModesOwnersAndLinks)
{
    const std::string image = Write(Writers()[0]);
    if (image.empty())
        return;
    const ProcessResult l = RunZorvane({"--list", image});
    EXPECT_EQ(l.exitCode, 0) << l.err;
    const std::string owners = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    const std::string date = "2010-01-01 00:00:00+0000";
    for (const std::string& line : {
             "Rock Ridge\t64\t" + date + "\t-rwsr-xr-x\t" + owners + "\t/tool",
             "Rock Ridge\t2048\t" + date + "\tdrwxrwxrwt\t" + owners + "\t/shared/",
             "Rock Ridge\t0\t" + date + "\t-rw-------\t" + owners + "\t/empty",
             "Rock Ridge\t2048\t" + date + "\tdrwxr-x---\t" + owners + "\t/d1/d2/",
             "Rock Ridge\t5000\t" + date + "\t-rw-r--r--\t" + owners + "\t/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.bin",
             "Rock Ridge\t0\t" + date + "\tlrwxrwxrwx\t" + owners + "\t/relative -> tool",
             "Rock Ridge\t0\t" + date + "\tlrwxrwxrwx\t" + owners + "\t/absolute -> /no/such/place",
             "Rock Ridge\t0\t" + date + "\tlrwxrwxrwx\t" + owners + "\t/dangling -> nowhere/at all",
             "Rock Ridge\t0\t" + date + "\tlrwxrwxrwx\t" + owners + "\t/to-folder -> d1/d2",
             "Rock Ridge\t0\t" + date + "\tlrwxrwxrwx\t" + owners + "\t/chain -> relative",
             "Rock Ridge\t300\t" + date + "\t-rw-r--r--\t" + owners + "\t/" + std::string(200, 'n') + ".txt",
         }) {
        EXPECT_NE(l.out.find(line + "\n"), std::string::npos) << line << "\n" << l.out;
    }
    // The relocation's own folder is not part of the tree.
    EXPECT_EQ(l.out.find("Rock Ridge\t2048\t" + date + "\tdrwxr-xr-x\t0:0\t/rr_moved/"), std::string::npos) << l.out;
}

TEST_F(RockRidgeTest, ChangesSinceTheBuildAreNamed)
{
    const std::string image = Write(Writers()[0]);
    if (image.empty())
        return;
    ::chmod((Source() + "/tool").c_str(), 0700);
    ::unlink((Source() + "/relative").c_str());
    ::symlink("elsewhere", (Source() + "/relative").c_str());
    RunProcess({"touch", "-h", "-d", "@" + std::to_string(TREE_TIME), Source() + "/relative"});
    RunProcess({"touch", "-d", "@" + std::to_string(TREE_TIME + 3600), Source() + "/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.bin"});
    RunProcess({"chown", "12345:54321", Source() + "/empty"});
    const ProcessResult v = RunZorvane({"--verify", image, Source()}, {"LANG=C.UTF-8"});
    EXPECT_EQ(v.exitCode, 1);
    std::vector<std::string> expected = {
        "Rock Ridge: /tool: mode 4755 in the image, 0700 in the source\n",
        "Rock Ridge: /relative: links to \"tool\" in the image, to \"elsewhere\" in the source\n",
        "Rock Ridge: /d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.bin: modified at 2010-01-01 00:00:00 UTC in the image, "
        "2010-01-01 01:00:00 UTC in the source\n",
    };
    if (::getuid() == 0)
        expected.push_back("Rock Ridge: /empty: owner " + std::to_string(::getuid()) + ":" +
                           std::to_string(::getgid()) + " in the image, 12345:54321 in the source\n");
    for (const std::string& line : expected)
        EXPECT_NE(v.out.find(line), std::string::npos) << line << v.out;
}

// Bytes the reader does not know are said, not counted; bytes that break
// the format are faults, and reading goes on.
TEST_F(RockRidgeTest, UnknownEntriesAreSaidAndBrokenOnesAreFaults)
{
    const std::string image = Write(Writers()[0]);
    if (image.empty())
        return;
    std::string bytes = ReadWholeFile(image);
    // genisoimage writes RRIP 1.09's "RR" entry in every named record.
    std::string unknown = bytes;
    for (size_t at = unknown.find(std::string("RR\x05\x01", 4)); at != std::string::npos;
         at = unknown.find(std::string("RR\x05\x01", 4), at + 1))
        unknown.replace(at, 2, "QQ");
    MakeFile(m_temp / "unknown.iso", unknown);
    const ProcessResult u = RunZorvane({"--verify", m_temp / "unknown.iso", Source()}, {"LANG=C.UTF-8"});
    EXPECT_EQ(u.exitCode, 0) << u.out;
    EXPECT_NE(u.out.find("Rock Ridge: System Use entries \"QQ\" are not read\n"), std::string::npos) << u.out;

    // The long name's NM entry made longer than its record.
    std::string broken = bytes;
    const size_t nm = broken.find("NM");
    ASSERT_NE(nm, std::string::npos);
    broken[nm + 2] = char(0xF0);
    MakeFile(m_temp / "broken.iso", broken);
    const ProcessResult b = RunZorvane({"--verify", m_temp / "broken.iso"}, {"LANG=C.UTF-8"});
    EXPECT_EQ(b.exitCode, 1) << b.out;
    EXPECT_NE(b.out.find("does not fit its area"), std::string::npos) << b.out;
}
