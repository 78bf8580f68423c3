// The source tree read from small fixture folders: order of children, names
// in three encodings, times, exclusions, and what is left out (dangling
// links, FIFOs, folder-link loops, the image being written).
#include "core/file_entry.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/file_error.h"
#include "platform/text.h"
#include "support/fixture_tree.h"
#include "support/scoped_env.h"

namespace {

std::vector<std::string> ChildNames(const CFileEntry& e)
{
    std::vector<std::string> names;
    for (const CFileEntry* c : e.m_children)
        names.push_back(c->m_strName);
    return names;
}

const CFileEntry* Child(const CFileEntry& e, const std::string& name)
{
    for (const CFileEntry* c : e.m_children)
        if (c->m_strName == name)
            return c;
    return nullptr;
}

// Checks the links between nodes: parent, depth and path of every node.
void ExpectConsistent(const CFileEntry& e)
{
    for (const CFileEntry* c : e.m_children) {
        EXPECT_EQ(c->m_pParent, &e);
        EXPECT_EQ(c->m_nDepth, e.m_nDepth + 1);
        EXPECT_EQ(c->GetPath(), e.GetPath() + "/" + c->m_strName);
        EXPECT_FALSE(c->m_bHidden);
        EXPECT_NE(c->m_strName, ".");
        EXPECT_NE(c->m_strName, "..");
        if (!c->m_bDirectory) {
            EXPECT_TRUE(c->m_children.empty());
        }
        ExpectConsistent(*c);
    }
}

size_t CountNodes(const CFileEntry& e)
{
    size_t n = 1;
    for (const CFileEntry* c : e.m_children)
        n += CountNodes(*c);
    return n;
}

// Every test starts with an empty exclusion list and restores the global one.
class SourceTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_volumeSettings.m_excludeList;
        g_volumeSettings.SetExcludeList({});
    }
    void TearDown() override { g_volumeSettings.SetExcludeList(m_saved); }

    testsupport::TempFolder dir;
    CFileEntry root;

private:
    CStringList m_saved;
};

TEST_F(SourceTree, ChildrenInLinguisticOrderFoldersAndFilesMixed)
{
    dir.File("c.txt");
    dir.Folder("B");
    dir.File("a.txt");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a.txt", "B", "c.txt"}));
    EXPECT_TRUE(Child(root, "B")->m_bDirectory);
    EXPECT_FALSE(Child(root, "a.txt")->m_bDirectory);
    ExpectConsistent(root);
}

TEST_F(SourceTree, RootAndChildFields)
{
    dir.Folder("src");
    std::string src = dir / "src";
    dir.File("src/a.txt", "hello", 1000000000);
    dir.File("src/Long File Name.text", std::string(3000, 'x'), 1200000000);
    dir.Folder("src/Sub");
    dir.File("src/Sub/deep.bin", "12", 1300000000);
    testsupport::SetFileTime(src + "/Sub", 1400000000);

    ASSERT_TRUE(root.InitRoot(src));
    EXPECT_EQ(root.GetPath(), src);
    EXPECT_EQ(root.m_strName, "src");
    EXPECT_EQ(root.m_pParent, nullptr);
    EXPECT_EQ(root.m_nDepth, 0);
    EXPECT_EQ(root.m_nDirNumber, 0);
    EXPECT_TRUE(root.m_bDirectory);
    EXPECT_FALSE(root.m_bHidden);
    EXPECT_EQ(root.m_time.GetTime(), testsupport::CreationTime(src));
    EXPECT_EQ(root.m_ucs2Name.GetLength(), 3);
    EXPECT_EQ(root.GetDNameLength(), 7);

    const CFileEntry* a = Child(root, "a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_nIsoSize, 5u);
    EXPECT_EQ(a->m_nJolietSize, 5u);
    EXPECT_EQ(a->m_nUdfSize, 5u);
    EXPECT_EQ(a->DataSector(), 0u);
    EXPECT_EQ(a->DirectorySector(HIERARCHY_JOLIET), 0u);
    EXPECT_EQ(a->m_nUdfIcbBlock, 0u);
    EXPECT_EQ(a->m_nUniqueId, 0u);
    EXPECT_EQ(a->m_nLinkCount, 1);
    EXPECT_EQ(a->m_time.GetTime(), 1000000000);  // a file: its last-write time
    EXPECT_EQ(a->m_strShortName, "a.txt");       // already 8.3: kept, case unchanged
    ASSERT_EQ(a->m_ucs2Name.GetLength(), 5);
    EXPECT_EQ(std::vector<uint8_t>(a->m_ucs2Name.GetBuffer(), a->m_ucs2Name.GetBuffer() + 4),
              (std::vector<uint8_t>{0, 'a', 0, '.'}));
    ASSERT_EQ(a->GetDNameLength(), 11);
    uint8_t dName[11];
    ASSERT_EQ(a->WriteDName(dName), 11);
    EXPECT_EQ(dName[0], 0x10);
    EXPECT_EQ(dName[2], 'a');

    const CFileEntry* lng = Child(root, "Long File Name.text");
    ASSERT_NE(lng, nullptr);
    EXPECT_EQ(lng->m_nIsoSize, 3000u);
    EXPECT_EQ(lng->m_time.GetTime(), 1200000000);
    EXPECT_NE(lng->m_strShortName, lng->m_strName);
    EXPECT_LE(lng->m_strShortName.size(), 12u);
    EXPECT_FALSE(lng->m_strShortName.empty());
    EXPECT_EQ(lng->GetDNameLength(), 1 + 2 * 19);

    const CFileEntry* sub = Child(root, "Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->m_bDirectory);
    // A folder: its creation time, read back from the file system.
    EXPECT_EQ(sub->m_time.GetTime(), testsupport::CreationTime(src + "/Sub"));
    EXPECT_EQ(ChildNames(*sub), (std::vector<std::string>{"deep.bin"}));
    EXPECT_EQ(sub->m_children[0]->m_nDepth, 2);
    EXPECT_EQ(sub->m_children[0]->m_time.GetTime(), 1300000000);
    ExpectConsistent(root);
}

// SOURCE_DATE_EPOCH clamps the files' times and stands for the folders'
// creation times; each scan reads it anew, so a change between two scans of
// one process is seen by the second.
TEST_F(SourceTree, EachScanClampsToTheSourceDateEpochOfItsStart)
{
    dir.Folder("src");
    const std::string src = dir / "src";
    dir.File("src/early.txt", "a", 1000000000);
    dir.File("src/late.txt", "b", 1200000000);
    dir.Folder("src/Sub");
    dir.File("src/Sub/deep.bin", "c", 1300000000);
    struct Case {
        const char* epoch;
        int64_t early, late, deep, folder;  // folder -1: its own creation time
    };
    const Case cases[] = {
        {nullptr, 1000000000, 1200000000, 1300000000, -1},
        {"1100000000", 1000000000, 1100000000, 1100000000, 1100000000},
        {"1250000000", 1000000000, 1200000000, 1250000000, 1250000000},
        {"not a number", 1000000000, 1200000000, 1300000000, -1},
        {nullptr, 1000000000, 1200000000, 1300000000, -1},
    };
    testsupport::ScopedEnv epoch("SOURCE_DATE_EPOCH", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch ? c.epoch : "unset");
        epoch.Set(c.epoch);
        CFileEntry scanned;
        ASSERT_TRUE(scanned.InitRoot(src));
        const CFileEntry* sub = Child(scanned, "Sub");
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(sub->m_children.size(), 1u);
        EXPECT_EQ(Child(scanned, "early.txt")->m_time.GetTime(), c.early);
        EXPECT_EQ(Child(scanned, "late.txt")->m_time.GetTime(), c.late);
        EXPECT_EQ(sub->m_children[0]->m_time.GetTime(), c.deep);
        const int64_t folder = c.folder >= 0 ? c.folder : testsupport::CreationTime(src + "/Sub");
        EXPECT_EQ(sub->m_time.GetTime(), folder);
        EXPECT_EQ(scanned.m_time.GetTime(), c.folder >= 0 ? c.folder : testsupport::CreationTime(src));
    }
}

TEST_F(SourceTree, EmptyFolderHasNoChildren)
{
    EXPECT_TRUE(root.InitRoot(dir.Path()));
    EXPECT_TRUE(root.m_children.empty());
    EXPECT_TRUE(root.m_bDirectory);
}

TEST_F(SourceTree, PathsThatAreNoFolderFail)
{
    dir.File("file.txt", "x");
    dir.Folder("real");
    dir.File("real/inside.txt");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing folder", dir / "missing"},
        {"trailing separator", dir / "real/"},
        {"a file", dir / "file.txt"},
        {"empty path", ""},
        {"below a file", dir / "file.txt/x"},
    };
    for (const Case& c : cases) {
        // The tree is left as it was, and the message names the path.
        CFileEntry r;
        ASSERT_TRUE(r.InitRoot(dir / "real"));
        ASSERT_EQ(r.m_children.size(), 1u);
        g_messageList.TakeAll();
        EXPECT_TRUE(r.InitRoot(c.path).Failed()) << c.name;
        EXPECT_EQ(g_messageList.TakeLines(), CStringList{MessageLine(c.path, PathMessage(RefusedRootText(c.path), c.path).strText)})
            << c.name;
        EXPECT_EQ(r.GetPath(), dir / "real") << c.name;
        EXPECT_EQ(r.m_children.size(), 1u) << c.name;
    }
}

// A stop asked for during a scan ends it as stopped, not failed: nothing is
// reported and no children are left, for one folder and for several sources.
TEST_F(SourceTree, StopDuringTheScanIsAStopNotAFailure)
{
    // Folders below the root: with scan workers, a stop cuts the scan at the
    // first folder taken from them.
    for (int d = 0; d < 4; ++d)
        dir.File("src/d" + std::to_string(d) + "/f.txt", "x");
    SetScanWorkers(2);
    std::atomic<bool> stop{true};
    g_messageList.TakeAll();
    SetStopRequestFlag(&stop);
    const CStepOutcome one = root.InitRoot(dir / "src");
    const CStepOutcome several = root.InitSources({{"", dir / "src"}, {"more", dir / "src/d1"}});
    SetStopRequestFlag(nullptr);
    SetScanWorkers(-1);
    EXPECT_TRUE(one.Stopped());
    EXPECT_TRUE(several.Stopped());
    EXPECT_TRUE(root.m_children.empty());
    EXPECT_FALSE(g_messageList.HasMessages());
    // Without the stop the same scans are done.
    EXPECT_TRUE(root.InitRoot(dir / "src"));
    EXPECT_EQ(root.m_children.size(), 4u);
    EXPECT_TRUE(root.InitSources({{"", dir / "src"}, {"more", dir / "src/d1"}}));
    EXPECT_EQ(root.m_children.size(), 5u);
}

TEST_F(SourceTree, HiddenEntriesBecomeNodesOnlyRootKeepsTheFlag)
{
    dir.Folder(".root");
    dir.File(".root/.hidden", "h");
    dir.Folder(".root/.folder");
    dir.File(".root/.folder/x");
    dir.File(".root/shown");
    ASSERT_TRUE(root.InitRoot(dir / ".root"));
    EXPECT_TRUE(root.m_bHidden);
    ASSERT_EQ(root.m_children.size(), 3u);
    ASSERT_NE(Child(root, ".hidden"), nullptr);
    ASSERT_NE(Child(root, ".folder"), nullptr);
    EXPECT_EQ(Child(root, ".folder")->m_children.size(), 1u);
    ExpectConsistent(root);  // no child carries the hidden flag

    CFileEntry plain;
    ASSERT_TRUE(plain.InitRoot(dir / ".root/.folder"));
    EXPECT_TRUE(plain.m_bHidden);
    CFileEntry visible;
    ASSERT_TRUE(visible.InitRoot(dir.Path()));
    EXPECT_FALSE(visible.m_bHidden);
}

TEST_F(SourceTree, ExclusionListRemovesNamesAtAnyDepthIgnoringCase)
{
    dir.File("Thumbs.db");
    dir.File("keep.txt");
    dir.Folder("sub");
    dir.File("sub/THUMBS.DB");
    dir.File("sub/thumbs.db.bak");
    dir.Folder("sub/Cache");
    dir.File("sub/Cache/inner.txt");
    dir.Folder("sub/Cache/deeper");
    dir.File("a.txt");
    dir.Folder("cache");  // a folder elsewhere with the same name
    dir.File("cache/x");
    g_volumeSettings.SetExcludeList({"thumbs.db", "CACHE", " a.txt", ""});
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a.txt", "keep.txt", "sub"}));
    EXPECT_EQ(ChildNames(*Child(root, "sub")), (std::vector<std::string>{"thumbs.db.bak"}));
    EXPECT_EQ(CountNodes(root), 5u);
}

TEST_F(SourceTree, ExclusionOfTheRootNameDoesNotApplyToTheRoot)
{
    dir.Folder("src");
    dir.File("src/src");
    dir.File("src/other");
    g_volumeSettings.SetExcludeList({"src"});
    ASSERT_TRUE(root.InitRoot(dir / "src"));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"other"}));
}

TEST_F(SourceTree, LinksFollowedDanglingAndLoopsLeftOut)
{
    dir.Folder("src");
    dir.Folder("src/real");
    dir.File("src/real/data.bin", "0123456789", 1100000000);
    dir.File("outside.txt", "abc", 1100000001);
    dir.Link(dir / "outside.txt", "src/file-link");
    dir.Link("real", "src/folder-link");
    dir.Link("missing-target", "src/dangling");
    dir.Link("..", "src/real/up");         // back to src: a loop
    dir.Link(".", "src/real/self");        // to itself: a loop
    dir.Link(dir / "src", "src/real/abs");  // absolute link to the root: a loop
    dir.Link("loop-b", "src/loop-a");       // two links pointing at each other
    dir.Link("loop-a", "src/loop-b");
    ASSERT_TRUE(root.InitRoot(dir / "src"));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"file-link", "folder-link", "real"}));

    const CFileEntry* fileLink = Child(root, "file-link");
    EXPECT_FALSE(fileLink->m_bDirectory);
    EXPECT_EQ(fileLink->m_nIsoSize, 3u);  // the target's size and time
    EXPECT_EQ(fileLink->m_time.GetTime(), 1100000001);

    const CFileEntry* folderLink = Child(root, "folder-link");
    EXPECT_TRUE(folderLink->m_bDirectory);
    // The linked folder is entered once; its own links back up are cut.
    EXPECT_EQ(ChildNames(*folderLink), (std::vector<std::string>{"data.bin"}));
    EXPECT_EQ(ChildNames(*Child(root, "real")), (std::vector<std::string>{"data.bin"}));
    EXPECT_EQ(folderLink->m_children[0]->GetPath(), dir / "src/folder-link/data.bin");
    ExpectConsistent(root);
}

TEST_F(SourceTree, FifoIsLeftOutAndDoesNotBlock)
{
    dir.File("a.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a.txt"}));
}

TEST_F(SourceTree, InvalidUtf8NameKeptInPathReplacedInImageNames)
{
    const std::string bad = "bad\xFF\xFEname.txt";
    dir.File(bad, "z");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    ASSERT_EQ(root.m_children.size(), 1u);
    const CFileEntry* e = root.m_children[0];
    EXPECT_EQ(e->m_strName, bad);
    EXPECT_EQ(e->GetPath(), dir / bad);
    struct stat st;
    EXPECT_EQ(::stat(e->GetPath().c_str(), &st), 0);  // the file can still be opened by its path
    // Each invalid byte becomes one U+FFFD.
    ASSERT_EQ(e->m_ucs2Name.GetLength(), int(bad.size()));
    const uint8_t* u = e->m_ucs2Name.GetBuffer();
    EXPECT_EQ(u[6], 0xFF);
    EXPECT_EQ(u[7], 0xFD);
    EXPECT_EQ(u[8], 0xFF);
    EXPECT_EQ(u[9], 0xFD);
    EXPECT_EQ(e->GetDNameLength(), 1 + 2 * int(bad.size()));
    EXPECT_LE(e->m_strShortName.size(), 12u);
}

// The names a scanned node keeps in its tree's blocks read back as the
// conversions of its long name made on their own: the UCS-2 units, and the
// d-string that is made from them when a File Identifier is written (the
// same bytes as the d-string of the text itself), above U+00FF and for
// surrogate pairs too. The 8.3 name is the long name's exactly when that is
// already 8.3.
TEST_F(SourceTree, KeptNamesEqualTheirOwnConversions)
{
    struct Case {
        std::string name;
        bool shortIsLong;
    };
    const Case cases[] = {
        {"a.txt", true},
        {"Long File Name.text", false},
        {"caf\xC3\xA9.txt", false},                        // U+00E9
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false},            // U+65E5 U+672C
        {"\xF0\x9F\x98\x80 smile.txt", false},              // U+1F600: D83D DE00
        {"\xF0\xA0\x80\x8B\xF0\xA1\x88\xBD.dat", false},  // U+2000B U+2123D
        {"bad\xFF.txt", false},                             // one U+FFFD
    };
    for (const Case& c : cases)
        dir.File(c.name, "x");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    ASSERT_EQ(root.m_children.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFileEntry* e = Child(root, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_strName.size(), c.name.size());
        EXPECT_EQ(e->m_strShortName == e->m_strName, c.shortIsLong) << e->m_strShortName;
        const CUcs2String ucs2(c.name);
        ASSERT_EQ(e->m_ucs2Name.GetLength(), ucs2.GetLength());
        EXPECT_EQ(std::vector<uint8_t>(e->m_ucs2Name.GetBuffer(), e->m_ucs2Name.GetBuffer() + ucs2.GetByteLength() + 2),
                  std::vector<uint8_t>(ucs2.GetBuffer(), ucs2.GetBuffer() + ucs2.GetByteLength() + 2));
        const CDString fromText(c.name);
        ASSERT_EQ(e->GetDNameLength(), fromText.GetLength());
        std::vector<uint8_t> written(size_t(fromText.GetLength()) + 1, 0xAA);
        EXPECT_EQ(e->WriteDName(written.data()), fromText.GetLength());
        EXPECT_EQ(written.back(), 0xAA);  // nothing past its length
        written.pop_back();
        EXPECT_EQ(written, std::vector<uint8_t>(fromText.GetBuffer(), fromText.GetBuffer() + fromText.GetLength()));
    }
    std::vector<uint8_t> smile(size_t(Child(root, cases[4].name)->GetDNameLength()));
    Child(root, cases[4].name)->WriteDName(smile.data());
    EXPECT_EQ(std::vector<uint8_t>(smile.begin(), smile.begin() + 5), (std::vector<uint8_t>{0x10, 0xD8, 0x3D, 0xDE, 0x00}));

    // The root's names are its own: they outlive the blocks of its tree.
    const std::string rootName = dir.Path().substr(dir.Path().rfind('/') + 1);
    root.DeleteChildren();
    EXPECT_EQ(root.m_strName, rootName);
    EXPECT_EQ(root.m_ucs2Name.GetLength(), int(rootName.size()));
}

TEST_F(SourceTree, ImageBeingWrittenIsLeftOut)
{
    dir.File("a.txt");
    std::string image = dir.File("disc.iso", "old image");
    dir.Folder("sub");
    ASSERT_EQ(::link(image.c_str(), (dir / "sub/same-file.iso").c_str()), 0);
    dir.File("sub/other.iso");
    ASSERT_TRUE(root.InitRoot(dir.Path(), image));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(ChildNames(*Child(root, "sub")), (std::vector<std::string>{"other.iso"}));

    // An image that does not exist yet leaves nothing out.
    CFileEntry other;
    ASSERT_TRUE(other.InitRoot(dir.Path(), dir / "new.iso"));
    EXPECT_EQ(ChildNames(other), (std::vector<std::string>{"a.txt", "disc.iso", "sub"}));
}

TEST_F(SourceTree, RebuildAfterDeleteChildren)
{
    dir.File("one");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    ASSERT_EQ(root.m_children.size(), 1u);
    root.DeleteChildren();
    EXPECT_TRUE(root.m_children.empty());
    dir.File("two");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SourceTree, ScanOfOneFolderNode)
{
    dir.Folder("sub");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    CFileEntry* sub = root.m_children[0];
    ASSERT_TRUE(sub->m_children.empty());
    dir.File("sub/x");
    dir.Folder("sub/y");
    dir.Link("..", "sub/y/up");  // a loop, cut also when scanning from here
    EXPECT_TRUE(sub->Scan(sub->m_nDepth));
    EXPECT_EQ(ChildNames(*sub), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(Child(*sub, "y")->m_children.empty());
    ExpectConsistent(root);
}

TEST_F(SourceTree, ShortNamesOfOneFolderDiffer)
{
    const char* names[] = {"Program Files", "Program Data", "ProgramX", "readme.txt", "README.TXT.bak",
                           "long name one.txt", "long name two.txt", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt"};
    for (const char* n : names)
        dir.File(n);
    dir.Folder("folder.with.dots");
    ASSERT_TRUE(root.InitRoot(dir.Path()));
    ASSERT_EQ(root.m_children.size(), std::size(names) + 1);
    std::vector<std::string> upper;
    for (const CFileEntry* c : root.m_children) {
        EXPECT_LE(c->m_strShortName.size(), c->m_bDirectory ? 8u : 12u) << c->m_strName;
        std::string u = c->m_strShortName;
        for (char& ch : u)
            ch = char(toupper((unsigned char)ch));
        for (const std::string& seen : upper)
            EXPECT_NE(seen, u) << c->m_strName;
        upper.push_back(u);
    }
}

// SortEntries on hand-made arrays: depth first, then collated full paths.
TEST(SortEntries, DepthFirstThenPaths)
{
    struct NodeCase {
        int depth;
        const char* path;
    };
    std::vector<NodeCase> cases = {
        {2, "/r/B/z"}, {1, "/r/c.txt"}, {0, "/r"}, {1, "/r/B"}, {2, "/r/B/a"}, {1, "/r/a.txt"}, {1, "/r/A.txt"},
    };
    std::vector<CFileEntry> nodes(cases.size());
    CFileEntryArray array;
    for (size_t i = 0; i < cases.size(); ++i) {
        nodes[i].m_nDepth = cases[i].depth;
        nodes[i].SetPath(cases[i].path);
        array.push_back(&nodes[i]);
    }
    SortEntries(array);
    std::vector<std::string> paths;
    for (const CFileEntry* e : array)
        paths.push_back(e->GetPath());
    ASSERT_EQ(paths.size(), 7u);
    EXPECT_EQ(paths[0], "/r");
    std::vector<std::string> caseOnly(paths.begin() + 1, paths.begin() + 3);
    std::sort(caseOnly.begin(), caseOnly.end());
    EXPECT_EQ(caseOnly, (std::vector<std::string>{"/r/A.txt", "/r/a.txt"}));
    // Depth 1: a.txt and A.txt in the collator's case order, then B, c.txt.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 3, paths.begin() + 5),
              (std::vector<std::string>{"/r/B", "/r/c.txt"}));
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 5, paths.end()), (std::vector<std::string>{"/r/B/a", "/r/B/z"}));
    std::vector<int> depths;
    for (const CFileEntry* e : array)
        depths.push_back(e->m_nDepth);
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end()));

    // The order is total: any starting order gives the same result.
    CFileEntryArray reversed(array.rbegin(), array.rend());
    SortEntries(reversed);
    EXPECT_EQ(reversed, array);
}

// The order SortEntries gives agrees with CollatePaths pair by pair, for
// names of every kind (letter case, digits, punctuation, Japanese, bytes that
// are not UTF-8), whatever the starting order.
TEST(SortEntries, AgreesWithCollatePathsOnMixedNames)
{
    const std::vector<std::string> parts = {"a", "A", "b", "B", "z", "1", "10", "2", "_", "-", " ", ".", "~",
                                            "\xE3\x81\x82", "\xE3\x82\xA2", "\xE6\xBC\xA2", "\xC3\xA9", "e", "E",
                                            "\xFF", "\x80"};
    std::vector<CFileEntry> nodes(600);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (CFileEntry& n : nodes) {
        n.m_nDepth = int(next() % 3);
        std::string path = "/r";
        for (int level = 0; level < n.m_nDepth + 1; ++level) {
            path += "/";
            for (unsigned k = 0, len = 1 + next() % 4; k < len; ++k)
                path += parts[next() % parts.size()];
        }
        n.SetPath(path);
    }
    CFileEntryArray array;
    for (CFileEntry& n : nodes)
        array.push_back(&n);
    SortEntries(array);
    for (size_t i = 1; i < array.size(); ++i) {
        const CFileEntry* a = array[i - 1];
        const CFileEntry* b = array[i];
        ASSERT_LE(a->m_nDepth, b->m_nDepth);
        if (a->m_nDepth == b->m_nDepth) {
            EXPECT_LE(CollatePaths(a->GetPath(), b->GetPath()), 0) << a->GetPath() << " / " << b->GetPath();
        }
    }
    CFileEntryArray shuffled(array.rbegin(), array.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 217, shuffled.end());
    SortEntries(shuffled);
    for (size_t i = 0; i < array.size(); ++i) {
        ASSERT_EQ(array[i]->GetPath(), shuffled[i]->GetPath()) << "order depends on the starting order at " << i;
    }
}

TEST(SortEntries, ZeroAndOneEntriesUnchanged)
{
    CFileEntryArray none;
    SortEntries(none);
    EXPECT_TRUE(none.empty());
    CFileEntry only;
    CFileEntryArray one{&only};
    SortEntries(one);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], &only);
}

}  // namespace

// --- Folders read ahead on worker threads -------------------------------------

namespace {

// Every field the scan fills, node by node in depth-first order.
void DescribeTree(const CFileEntry& e, std::string* out)
{
    std::string ucs2;
    for (int i = 0; i < e.m_ucs2Name.GetLength(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", e.m_ucs2Name.GetBuffer()[i]);
        ucs2 += hex;
    }
    *out += std::to_string(e.m_nDepth) + " " + e.GetPath() + " | " + e.m_strName + " | " + e.m_strShortName + " | " +
            ucs2 + " | " + std::to_string(e.m_nIsoSize) + " " +
            std::to_string(e.m_time.GetTime()) + " " + (e.m_bDirectory ? "D" : "F") + (e.m_bHidden ? "H" : "") + "\n";
    for (const CFileEntry* c : e.m_children)
        DescribeTree(*c, out);
}

// Restores automatic choice of the scan's workers when a test ends.
struct ScanWorkersGuard {
    ~ScanWorkersGuard() { SetScanWorkers(-1); }
};

}  // namespace

TEST_F(SourceTree, SameTreeWhateverTheNumberOfWorkers)
{
    // A fan-out of folders with names that share 8.3 bases, some Japanese,
    // nested three deep, plus what the scan leaves out or enters once:
    // links side by side to one folder, links back up, a dangling link, a
    // FIFO, excluded names with folders below them, the image being written
    // (also under a second name), and an unreadable folder.
    const std::string jp = "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80";  // katakana
    std::string image;
    for (int a = 0; a < 12; ++a) {
        const std::string top = (a % 3 == 0 ? jp : std::string("Long Folder Name ")) + std::to_string(a);
        dir.Folder(top);
        for (int b = 0; b < 6; ++b) {
            const std::string mid = top + "/sub folder " + std::to_string(b);
            dir.Folder(mid);
            for (int f = 0; f < 5; ++f)
                dir.File(mid + "/document number " + std::to_string(f) + ".text", std::string(size_t(f * 700), 'x'),
                         1200000000 + f);
            if (b % 2 == 0) {
                dir.Folder(mid + "/deep");
                dir.File(mid + "/deep/SHORT.TXT", "s", 1300000000);
                dir.Link("../..", mid + "/deep/up");  // a loop
            }
        }
        dir.File(top + "/readme.txt", "r");
        // A loop among names of one 8.3 base: left out before the 8.3 names
        // are numbered, so it takes no number.
        dir.Link("..", top + "/sub folder 00");
    }
    dir.Link("Long Folder Name 1/sub folder 2", "link one");
    dir.Link("Long Folder Name 1/sub folder 2", "link two");  // same folder: entered once
    dir.Link("Long Folder Name 1", "Long Folder Name 1/sub folder 0/deep/loop");
    dir.Link("no such target", "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    dir.Folder("node_modules");
    dir.Folder("node_modules/pkg");
    dir.File("node_modules/pkg/index.js", "x");
    dir.Folder("Long Folder Name 4/sub folder 3/NODE_MODULES");
    image = dir.File("Long Folder Name 2/disc.iso", "image");
    ASSERT_EQ(::link(image.c_str(), (dir / "Long Folder Name 5/sub folder 1/copy.iso").c_str()), 0);
    dir.Folder("locked");
    dir.File("locked/inside.txt", "l");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    g_volumeSettings.SetExcludeList({"node_modules"});

    ScanWorkersGuard guard;
    std::string expected;
    for (int workers : {0, 1, 2, 4, 8, 4, 4}) {
        SetScanWorkers(workers);
        CFileEntry tree;
        ASSERT_TRUE(tree.InitRoot(dir.Path(), image)) << workers;
        ExpectConsistent(tree);
        std::string described;
        DescribeTree(tree, &described);
        if (workers == 0) {
            expected = described;
            // The fixture holds what it should: the links' folder once, the
            // excluded names and the image nowhere.
            EXPECT_NE(Child(tree, "link one"), nullptr);
            EXPECT_EQ(Child(tree, "link two"), nullptr);
            EXPECT_EQ(Child(tree, "node_modules"), nullptr);
            EXPECT_EQ(described.find("disc.iso"), std::string::npos);
            EXPECT_EQ(described.find("copy.iso"), std::string::npos);
            EXPECT_EQ(described.find("NODE_MODULES"), std::string::npos);
            EXPECT_GT(CountNodes(tree), 12u * 6u * 5u);
            const CFileEntry* top = Child(tree, "Long Folder Name 1");
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(Child(*top, "sub folder 00"), nullptr);
            EXPECT_EQ(Child(*top, "sub folder 1")->m_strShortName, "SUBFOL~2");
        } else {
            EXPECT_EQ(described, expected) << workers << " workers";
        }
        // Scanning one folder node again gives its subtree unchanged.
        CFileEntry* sub = const_cast<CFileEntry*>(Child(tree, "Long Folder Name 1"));
        ASSERT_NE(sub, nullptr);
        std::string before;
        DescribeTree(*sub, &before);
        sub->DeleteChildren();
        EXPECT_TRUE(sub->Scan(sub->m_nDepth));
        std::string after;
        DescribeTree(*sub, &after);
        EXPECT_EQ(after, before) << workers << " workers";
    }
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0755), 0);
}
