// What a real folder can hold and what a user can type: odd names, names
// over each format's limits at every depth, very many entries, very deep
// trees, links, FIFOs, unreadable entries, exclusion lists and INI files of
// any bytes, dates out of every range. Each gives a clear message or an
// image that the readers accept; none crashes or hangs (the risky ones run
// in a child process with a time limit).

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/reliability.h"
#include "support/run_process.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/sector_sinks.h"
#include "writer/image_job.h"

using namespace testsupport;
using namespace reliability;

namespace {

constexpr int KINDS[] = {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF};

using testsupport::Repeat;

// The notice of a followed link that leads out of the source folder.
std::string LeadsOutNotice(const std::string& path)
{
    std::string text = LoadText(IDS_LINK_LEADS_OUT);
    text.replace(text.find("%s"), 2, path);
    return text;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override { ApplyFixedSettings(); }
    void TearDown() override { ApplyFixedSettings(); }
    std::string Src() const { return m_dir / "src"; }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-badinput"};
};

}  // namespace

// Names that are not valid UTF-8, that hold control characters, that differ
// only in letter case, that are all dots and spaces in odd places: every
// kind gives an image whose hierarchies show them (invalid bytes as U+FFFD,
// 8.3 names distinct) with their bytes.
TEST_F(BadInput, OddNamesGiveSoundImages)
{
    const char* const names[] = {
        "bad\xff\xfe name.txt", "\xc3\x28 half.bin", "\xe6\x97 cut.txt", "ctl\x01\x1f.txt", "tab\tname.txt",
        "del\x7f.txt", "Readme.txt", "README.TXT", "readme.txt", "日本語のファイル名.txt", "many.dots.in.name.tar.gz",
        " leading space.txt", "semi;colon.txt", "no extension", "😀 above the BMP.txt",
    };
    uint32_t seed = 10;
    for (const char* name : names) {
        MakePatternFile(Src() + "/" + name, 100 + seed * 37, seed);
        ++seed;
    }
    for (const char* folder : {"Docs", "docs", "DOCS"})
        MakePatternFile(Src() + "/" + folder + "/inner.txt", 3000, seed++);
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "odd.iso", m_dir.Path()), "");
    }
}

// Names of exactly each format's limit are taken, one character more is
// refused with the limit's text and the name, at every depth, for files and
// folders. The 255-byte names that Linux allows are refused by every kind.
TEST_F(BadInput, NamesOverEachLimitAtEveryDepth)
{
    struct Case {
        int kind;
        std::string name;
        int refusal;  // 0: accepted
    };
    const std::string ja = "あ";  // one UCS-2 character, three bytes
    std::vector<Case> cases;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        cases.push_back({kind, Repeat("n", 64), 0});
        cases.push_back({kind, Repeat("n", 65), IDS_NAMES_TOO_LONG_64});
        cases.push_back({kind, Repeat(ja, 64), 0});
        cases.push_back({kind, Repeat(ja, 65), IDS_NAMES_TOO_LONG_64});
        cases.push_back({kind, Repeat("n", 255), IDS_NAMES_TOO_LONG_64});
    }
    cases.push_back({FS_UDF, Repeat("n", 127), 0});
    cases.push_back({FS_UDF, Repeat("n", 128), IDS_NAMES_TOO_LONG_127});
    cases.push_back({FS_UDF, Repeat("n", 255), IDS_NAMES_TOO_LONG_127});
    cases.push_back({FS_UDF, Repeat(ja, 85), 0});  // 255 bytes, 85 characters

    for (const Case& c : cases) {
        for (int depth : {1, 2, 8}) {
            for (bool folder : {false, true}) {
                SCOPED_TRACE(std::string(KindName(c.kind)) + ", " + std::to_string(CountUtf16Units(c.name)) +
                             " characters, depth " + std::to_string(depth) + (folder ? ", folder" : ", file"));
                RemoveTree(Src());
                std::string parent = Src();
                for (int d = 1; d < depth; ++d)
                    parent += "/level" + std::to_string(d);
                MakeFile(Src() + "/plain.txt", "plain");
                if (folder)
                    MakeFile(parent + "/" + c.name + "/inside.txt", "inside");
                else
                    MakeFile(parent + "/" + c.name, "named");
                CImageBuilder image;
                ASSERT_TRUE(image.Plan(Src(), c.kind));
                const int refused = image.CheckNames();
                if (c.refusal == 0) {
                    EXPECT_EQ(refused, 0);
                    EXPECT_FALSE(g_messageList.HasMessages()) << g_messageList.TakeAll();
                } else {
                    EXPECT_EQ(refused, 1);
                    EXPECT_EQ(g_messageList.GetMessages(), CStringList{c.name + "\n" + LoadText(c.refusal)});
                }
                g_messageList.TakeAll();
            }
        }
    }
    // One tree with every accepted name at depth 8, read back.
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        RemoveTree(Src());
        std::string parent = Src();
        for (int d = 1; d < 8; ++d)
            parent += "/level" + std::to_string(d);
        uint32_t seed = 1;
        for (const Case& c : cases) {
            if (c.kind == kind && c.refusal == 0) {
                MakePatternFile(parent + "/" + c.name, 2049, seed++);
                MakePatternFile(parent + "/d" + std::to_string(seed) + "/" + c.name, 10, seed);
                ++seed;
            }
        }
        EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "limits.iso", m_dir.Path()), "");
    }
}

// 10,000 entries in one folder: 8.3 names up to "~9999" stay distinct,
// directory extents and identifier streams of many sectors; every reader
// finds every entry.
TEST_F(BadInput, TenThousandEntriesInOneFolder)
{
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/crowd/entry number %05d.txt", i);
        MakeFile(Src() + name, i % 1000 == 0 ? std::string(size_t(i % 7000 + 1), 'x') : std::string());
    }
    MakeFile(Src() + "/alone.txt", "alone");
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(Src(), kind));
        ASSERT_EQ(plan.m_files.size(), 10001u);
        std::set<std::string> shortNames;
        for (const CFileEntry* f : plan.m_files)
            if (f->m_pParent != &plan.m_root)
                shortNames.insert(f->m_strShortName);
        EXPECT_EQ(shortNames.size(), 10000u);
        EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "crowd.iso", m_dir.Path()), "");
    }
}

// A chain of 100 folders (deeper than ISO 9660's eight levels, which the
// format's readers still follow), with files at several depths.
TEST_F(BadInput, TreeOfAHundredLevels)
{
    std::string path = Src();
    for (int d = 1; d <= 100; ++d) {
        path += "/d" + std::to_string(d);
        if (d % 25 == 0 || d == 9)
            MakePatternFile(path + "/at depth " + std::to_string(d) + ".txt", 500 + d, uint32_t(d));
    }
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        const ChildResult r = RunInChild(
            [&] { return BuildAndReadBack(Src(), kind, m_dir / "deep.iso", m_dir.Path()); }, 300);
        EXPECT_EQ(DescribeChild(r), "");
    }
}

// A chain of folders whose path is longer than PATH_MAX, with a file at its
// bottom: listed and read like any other, whether the source is spelled as
// a long absolute path or as "." from halfway down.
TEST_F(BadInput, TreeDeeperThanPathMax)
{
    struct Case {
        int kind;
        size_t depth;
        size_t nameLength;  // within the kind's name limit
    };
    const Case cases[] = {{FS_UDF, 40, 120}, {FS_JOLIET, 75, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        RemoveTree(Src());
        MakeFolders(Src());
        const std::string content = "the deepest file";
        const std::string chain = MakeDeepChain(Src(), c.depth, c.nameLength, "leaf.txt", content);
        ASSERT_FALSE(chain.empty());
        ASSERT_GT(Src().size() + chain.size(), size_t(PATH_MAX));
        // Halfway down, where the source is entered by "." the second time.
        const size_t half = c.depth / 2;
        size_t cut = 0;
        for (size_t i = 0; i < half; ++i)
            cut = chain.find('/', cut) + 1;
        const std::string upper = chain.substr(0, cut - 1);
        const std::string lower = chain.substr(cut);
        const ChildResult r = RunInChild(
            [&]() -> std::string {
                std::string images[2];
                uint32_t sectors[2] = {0, 0};
                for (int spelling = 0; spelling < 2; ++spelling) {
                    CString source = Src() + "/" + upper;
                    if (spelling == 1) {
                        // chdir one stretch at a time: the whole path is too long for it.
                        if (::chdir(Src().c_str()) != 0)
                            return "chdir";
                        for (size_t at = 0; at < upper.size();) {
                            size_t end = upper.find('/', at);
                            end = end == std::string::npos ? upper.size() : end;
                            if (::chdir(upper.substr(at, end - at).c_str()) != 0)
                                return "chdir down";
                            at = end + 1;
                        }
                        source = ".";
                    }
                    CImageBuilder plan;
                    if (!plan.Plan(source, c.kind) || plan.CheckNames() != 0)
                        return "plan failed: " + g_messageList.TakeAll();
                    const CFileEntry* leaf = FindNode(plan, lower + "/leaf.txt");
                    if (leaf == nullptr || leaf->m_nUdfSize != content.size())
                        return std::string("the deepest file is not in the plan");
                    if (plan.m_dirs.size() != c.depth - half + 1)
                        return "folders: " + std::to_string(plan.m_dirs.size());
                    MemorySink sink;
                    sink.Install(plan);
                    if (!plan.Write() || g_messageList.HasMessages())
                        return "write failed: " + g_messageList.TakeAll();
                    const std::string reference =
                        AssembleReferenceImage(plan, [&](const CFileEntry&) { return content; });
                    const std::string difference = CompareWithReference(plan, sink.Bytes(), reference);
                    if (!difference.empty())
                        return difference;
                    images[spelling] = sink.Bytes();
                    sectors[spelling] = plan.m_nTotalSectors;
                }
                if (sectors[0] != sectors[1])
                    return std::string("the two spellings give different sizes");
                return std::string();
            },
            120);
        EXPECT_EQ(DescribeChild(r), "");
    }
}

// Under a descriptor limit: with no descriptor left the scan fails and
// names the source folder and the cause instead of giving an empty image;
// with one left, the tree (40 levels deep among others) is whole on every
// run, with and without the workers that read ahead.
TEST_F(BadInput, DescriptorLimitNeverGivesAPartialTree)
{
    if (testsupport::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 2; ++b)
            MakePatternFile(Src() + "/f" + std::to_string(a) + "/g" + std::to_string(b) + "/x.txt", 100 + a, a);
    std::string path = Src() + "/deep";
    for (int d = 0; d < 40; ++d)
        path += "/d" + std::to_string(d);
    MakePatternFile(path + "/bottom.txt", 3000, 7);
    auto describe = [](const CImageBuilder& plan) {
        std::string out = std::to_string(plan.m_nTotalSectors) + "\n";
        for (const CFileEntry* d : plan.m_dirs)
            out += d->GetPath() + "\n";
        for (const CFileEntry* f : plan.m_files)
            out += f->GetPath() + "\n";
        return out;
    };
    std::string reference;
    {
        CImageBuilder plan;
        ASSERT_TRUE(plan.Plan(Src(), FS_UDF_BRIDGE));
        reference = describe(plan);
    }
    const ChildResult none = RunInChild(
        [&]() -> std::string {
            if (!LimitFreeDescriptors(0))
                return "cannot limit descriptors";
            CImageBuilder plan;
            if (plan.Plan(Src(), FS_UDF_BRIDGE))
                return "planned without a descriptor:\n" + describe(plan);
            const CStringList expected = {Src() + "\n" + LoadText(IDS_FOLDER_READ_FAILED) + "\n" +
                                          FileCauseText(FILE_ERR_TOO_MANY_OPEN)};
            if (g_messageList.GetMessages() != expected || !plan.m_root.m_children.empty())
                return "messages: " + g_messageList.TakeAll();
            return "";
        },
        60);
    EXPECT_EQ(DescribeChild(none), "");
    const ChildResult one = RunInChild(
        [&]() -> std::string {
            if (!LimitFreeDescriptors(1))
                return "cannot limit descriptors";
            for (int workers : {0, 4}) {
                SetScanWorkers(workers);
                for (int run = 0; run < 5; ++run) {
                    CImageBuilder plan;
                    if (!plan.Plan(Src(), FS_UDF_BRIDGE))
                        return "plan failed: " + g_messageList.TakeAll();
                    if (describe(plan) != reference)
                        return "run " + std::to_string(run) + " with " + std::to_string(workers) +
                               " workers gives another tree";
                    MemorySink sink;
                    sink.Install(plan);
                    if (!plan.Write())
                        return "write failed: " + g_messageList.TakeAll();
                }
            }
            return "";
        },
        120);
    EXPECT_EQ(DescribeChild(one), "");
}

// Links that loop, a dangling link, a FIFO and a socket-free mix of links
// to files and folders: the scan ends, the odd entries are left out, and
// the image is read back.
TEST_F(BadInput, LinksLoopsAndFifos)
{
    MakePatternFile(Src() + "/real/data.bin", 5000, 1);
    MakePatternFile(m_dir / "outside/elsewhere.txt", 700, 2);
    ASSERT_EQ(::symlink((m_dir / "outside/elsewhere.txt").c_str(), (Src() + "/file-link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("real", (Src() + "/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (Src() + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop-b", (Src() + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (Src() + "/loop-b").c_str()), 0);
    ASSERT_EQ(::symlink("..", (Src() + "/real/up").c_str()), 0);
    ASSERT_EQ(::symlink(Src().c_str(), (Src() + "/real/root").c_str()), 0);
    ASSERT_EQ(::mkfifo((Src() + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((Src() + "/real/fifo.iso").c_str(), 0600), 0);
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        const ChildResult r = RunInChild(
            [&] {
                CImageBuilder plan;
                if (!plan.Plan(Src(), kind))
                    return std::string("plan failed");
                std::set<std::string> paths;
                for (const CFileEntry* f : plan.m_files)
                    paths.insert(f->GetPath().substr(Src().size()));
                const std::set<std::string> expected = {"/file-link.txt", "/folder-link/data.bin", "/real/data.bin"};
                if (paths != expected)
                    return std::string("unexpected files in the plan");
                return BuildAndReadBack(Src(), kind, m_dir / "links.iso", m_dir.Path());
            },
            120);
        // The link to a file outside the source folder is followed and said.
        EXPECT_EQ(DescribeChild(r), "run succeeded with messages: " + LeadsOutNotice(Src() + "/file-link.txt"));
    }
}

// Folders whose two links lead to the same next folder, 30 levels in a row:
// followed naively that is 2^30 folders. Each folder reached through a link
// is entered once; the result is small and the same on every scan.
TEST_F(BadInput, FanOutOfFolderLinksStaysLinear)
{
    constexpr int LEVELS = 30;
    struct Case {
        const char* name;
        bool inside;  // the linked folders lie inside the source folder
        size_t folders;  // below the root
    };
    // Inside: the 30 real folders by their names, plus the chain of first
    // links from d0 (d0/a, d0/a/a, ...) down to d29. Outside: only the chain
    // of first links from the entry link.
    const Case cases[] = {{"inside", true, LEVELS + (LEVELS - 1)}, {"outside", false, LEVELS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(Src());
        RemoveTree(m_dir / "outside");
        const std::string base = c.inside ? Src() : m_dir / "outside";
        for (int i = 0; i < LEVELS; ++i) {
            const std::string folder = base + "/d" + std::to_string(i);
            MakeFile(folder + "/file.txt", "level " + std::to_string(i));
            if (i + 1 < LEVELS) {
                const std::string next = "../d" + std::to_string(i + 1);
                ASSERT_EQ(::symlink(next.c_str(), (folder + "/a").c_str()), 0);
                ASSERT_EQ(::symlink(next.c_str(), (folder + "/b").c_str()), 0);
            }
        }
        if (!c.inside) {
            MakeFolders(Src());
            ASSERT_EQ(::symlink((base + "/d0").c_str(), (Src() + "/entry").c_str()), 0);
        }
        for (int kind : KINDS) {
            SCOPED_TRACE(KindName(kind));
            const ChildResult r = RunInChild(
                [&] {
                    std::string paths[2];
                    for (std::string& listing : paths) {
                        CImageBuilder plan;
                        if (!plan.Plan(Src(), kind))
                            return std::string("plan failed");
                        if (plan.m_dirs.size() != c.folders + 1)
                            return "folders: " + std::to_string(plan.m_dirs.size() - 1) + ", expected " +
                                   std::to_string(c.folders);
                        if (plan.m_files.size() != c.folders)
                            return "files: " + std::to_string(plan.m_files.size());
                        for (const CFileEntry* d : plan.m_dirs)
                            listing += d->GetPath() + "\n";
                    }
                    if (paths[0] != paths[1])
                        return std::string("two scans differ");
                    if (paths[0].find("/b") != std::string::npos)
                        return "a second link was followed:\n" + paths[0];
                    return BuildAndReadBack(Src(), kind, m_dir / "fan.iso", m_dir.Path());
                },
                120);
            // Only the entry link is said: the links below it lie outside already.
            EXPECT_EQ(DescribeChild(r),
                      c.inside ? "" : "run succeeded with messages: " + LeadsOutNotice(Src() + "/entry"));
        }
    }
}

// As an ordinary user (the tests run as root): a folder that cannot be read
// becomes an empty folder, left out with a word; a file that cannot be read
// fails the plan, before anything is written, each such file named with
// IDS_SOURCE_OPEN_FAILED and the access-denied cause. The mode bits decide
// with the user's identity: the owner's bits bind the owner, the group's
// its group, the others' everyone else.
TEST_F(BadInput, UnreadableFolderAndFile)
{
    MakeFile(Src() + "/a.txt", "readable");
    MakeFile(Src() + "/locked/hidden.txt", "cannot be listed");
    MakeFile(Src() + "/secret.txt", "cannot be read");
    MakeFile(Src() + "/z.txt", "after");
    struct FileCase {
        const char* name;
        mode_t mode;
        uid_t uid;  // 0 or the ordinary user (65534)
        gid_t gid;
        bool readable;
    };
    // Owners other than the ordinary user need root to be given.
    std::vector<FileCase> files;
    if (::geteuid() == 0)
        files = {
            {"own-0600.txt", 0600, 65534, 65534, true},
            {"own-0044.txt", 0044, 65534, 65534, false},  // the owner's bits deny the owner
            {"group-0040.txt", 0040, 0, 65534, true},
            {"other-0604.txt", 0604, 0, 0, true},
            {"other-0640.txt", 0640, 0, 0, false},
        };
    for (const FileCase& f : files) {
        const std::string path = Src() + "/sub/" + f.name;
        MakeFile(path, f.name);
        ASSERT_EQ(::chown(path.c_str(), f.uid, f.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), f.mode), 0);
    }
    ASSERT_EQ(::chmod((Src() + "/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((Src() + "/secret.txt").c_str(), 0), 0);
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    for (int kind : KINDS) {
        SCOPED_TRACE(KindName(kind));
        const ChildResult r = RunInChild(
            [&]() -> std::string {
                if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                    return "cannot become an ordinary user";
                if (::access((Src() + "/secret.txt").c_str(), R_OK) == 0)
                    return "";  // the file system ignores permissions: nothing to test
                // In the order of the paths' bytes.
                CStringList expected = {Src() + "/secret.txt"};
                for (const FileCase& f : files)
                    if (!f.readable)
                        expected.push_back(Src() + "/sub/" + f.name);
                std::sort(expected.begin() + 1, expected.end());
                for (CString& message : expected)
                    message += "\n" + LoadText(IDS_SOURCE_OPEN_FAILED) + "\n" + FileCauseText(FILE_ERR_ACCESS_DENIED);
                CImageBuilder image;
                if (image.Plan(Src(), kind))
                    return "the plan took files it cannot read";
                if (g_messageList.GetMessages() != expected)
                    return "messages: " + g_messageList.TakeAll();
                g_messageList.TakeAll();
                // Without the files it cannot read, the tree is written whole.
                g_volumeSettings.SetExcludeList({"secret.txt", "own-0044.txt", "other-0640.txt"});
                if (!image.Plan(Src(), kind) || g_messageList.HasMessages())
                    return "plan without them: " + g_messageList.TakeAll();
                const CFileEntry* locked = FindNode(image, "locked");
                if (locked == nullptr || !locked->m_bDirectory || !locked->m_children.empty())
                    return "the unreadable folder is not an empty folder";
                if (image.GetLeftOut().size() != 1 || image.GetLeftOut()[0].nReason != LEFT_OUT_FOLDER_DENIED)
                    return "the unreadable folder is not named as left out";
                MemorySink sink;
                sink.Install(image);
                if (!image.Write())
                    return "write: " + g_messageList.TakeAll();
                return "";
            },
            60);
        EXPECT_EQ(DescribeChild(r), "");
    }
}

// "except.txt" of any bytes: empty, binary, one huge line, lines ending in
// CR LF or holding invalid UTF-8. Lines are whole names; the build goes on.
TEST_F(BadInput, ExclusionListOfAnyBytes)
{
    MakeFile(Src() + "/a.txt", "a");
    MakeFile(Src() + "/bad\xff.txt", "b");
    MakeFile(Src() + "/sub/Thumbs.db", "t");
    MakeFile(Src() + "/sub/keep.txt", "k");
    std::mt19937 random(7);
    std::string binary(65536, '\0');
    for (char& c : binary)
        c = char(random());
    struct Case {
        const char* name;
        std::string content;
        std::set<std::string> left;  // files left in the plan
    };
    const std::set<std::string> all = {"/a.txt", "/bad\xff.txt", "/sub/Thumbs.db", "/sub/keep.txt"};
    const Case cases[] = {
        {"empty", "", all},
        {"only line ends", "\n\r\n\r\r\n\n", all},
        {"binary", binary, all},
        {"NUL bytes", std::string("a.txt\0x\n", 8), all},
        {"one huge line", std::string(200000, 'a'), all},
        {"CR LF lines", "a.txt\r\nTHUMBS.DB\r\n", {"/bad\xff.txt", "/sub/keep.txt"}},
        {"invalid UTF-8 name", "bad\xff.txt", {"/a.txt", "/sub/Thumbs.db", "/sub/keep.txt"}},
        {"folder name", "sub\n", {"/a.txt", "/bad\xff.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile(m_dir / "except.txt", c.content);
        g_volumeSettings.LoadExcludeList(m_dir / "except.txt");
        for (int kind : KINDS) {
            CImageBuilder plan;
            ASSERT_TRUE(plan.Plan(Src(), kind));
            std::set<std::string> left;
            for (const CFileEntry* f : plan.m_files)
                left.insert(f->GetPath().substr(Src().size()));
            EXPECT_EQ(left, c.left) << KindName(kind);
            MemorySink sink;
            sink.Install(plan);
            EXPECT_TRUE(plan.Write());
        }
    }
    g_volumeSettings.LoadExcludeList(m_dir / "except.txt");  // the last one applied
    EXPECT_EQ(BuildAndReadBack(Src(), FS_UDF_BRIDGE, m_dir / "except.iso", m_dir.Path()), "");
}

// An INI file of any bytes: garbage, binary, keys without values, numbers
// too large, dates of parts 65535, texts far longer than their fields. The
// settings load, and every kind is built and read back.
TEST_F(BadInput, IniFileOfAnyBytes)
{
    MakePatternFile(Src() + "/a.txt", 3000, 1);
    std::mt19937 random(11);
    std::string binary(32768, '\0');
    for (char& c : binary)
        c = char(random());
    const std::string longText = Repeat("長い", 5000);
    const std::string cases[] = {
        "",
        binary,
        "[VolumeInfo]\n" + binary,
        "[VolumeInfo\nISO_PVD_OS=unclosed section\n",
        "[VolumeInfo]\nISO_PVD_OS\n=\n==\nISO_PVD_VolSetSize=\nISO_PVD_VolNumber=abc\n",
        "[VolumeInfo]\nISO_PVD_VolSetSize=99999999999999999999999\nISO_PVD_VolNumber=-5\n",
        "[VolumeInfo]\nISO_PVD_Modification_Year=65535\nISO_PVD_Modification_Month=65535\n"
        "ISO_PVD_Modification_Day=99\nISO_PVD_Modification_Hour=13\nISO_PVD_Expiration_Year=1\n"
        "ISO_PVD_Expiration_Month=13\nISO_PVD_Effective_Month=0\nISO_PVD_Effective_Day=31\n"
        "ISO_PVD_Creation_Year=65535\nISO_PVD_Creation_Second=99\n",
        "[VolumeInfo]\nISO_PVD_Publisher=" + longText + "\nISO_PVD_VolSetID=" + longText +
            "\nUDF_PVD_ImplID=" + longText + "\nISO_PVD_Application=\xff\xfe\x01\nISO_PVD_Copyright=" +
            std::string("a\0b", 3) + "\n",
        "[VolumeInfo]\r\nISO_PVD_OS=CRLF\r\n[VolumeInfo]\nISO_PVD_OS=again\n",
    };
    int n = 0;
    for (const std::string& content : cases) {
        SCOPED_TRACE("INI case " + std::to_string(n++));
        MakeFile(m_dir / "zorvane.INI", content);
        g_volumeSettings.LoadProfile(m_dir / "zorvane.INI");
        SYSTEMTIME date{};
        date.wYear = 2020;
        date.wMonth = 1;
        date.wDay = 2;
        g_volumeSettings.ApplyLabelAndDate("INI", &date, &date);
        for (int kind : KINDS) {
            SCOPED_TRACE(KindName(kind));
            EXPECT_EQ(BuildAndReadBack(Src(), kind, m_dir / "ini.iso", m_dir.Path()), "");
        }
    }
}
