/*
 * Checks that folder listing and path lookup give the same, predictable answer whatever the file
 * system, locale, thread count or descriptor limit. Most tests build a temporary tree, run a
 * CFileFind over it through Enumerate and compare the entries with fixed values or with a
 * reference made another way. The later tests set ListFolder without helper threads against
 * ListFolder with them, and CFolderPrefetch against direct listings, using DescribeListing to turn
 * a listing into text. Tests that change the working directory or the descriptor limit do so in a
 * child process, because both belong to the whole process. The prefetch tests carry a chain of
 * device and inode pairs, from the root down to the current folder, and must keep it in step with
 * the walk.
 */
#include "platform/folder_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/fixture_tree.h"

namespace {

using testsupport::TempFolder;

// A failed FindFile and a listing without entries both give an empty vector. The finder stays with
// the caller, who can set ancestors or an excluded file on it first and ask it for errors or the
// excluded path afterwards.
std::vector<FoundEntry> Enumerate(CFileFind& find, const std::string& pattern)
{
    std::vector<FoundEntry> result;
    if (find.FindFile(pattern))
        while (find.FindNextFile())
            result.push_back(find.GetEntry());
    return result;
}

// Dots are dropped by their flag and not by name, and the order of the entries is kept, so the
// result can be compared with an expected sequence.
std::vector<std::string> NamesOf(const std::vector<FoundEntry>& entries, bool withDots = false)
{
    std::vector<std::string> names;
    for (const FoundEntry& e : entries)
        if (withDots || !e.bDots)
            names.push_back(e.strName);
    return names;
}

// The result points into the vector, so the caller must keep the entries in a variable for as long
// as it uses the pointer. An absent name gives nullptr, which is why callers assert on it before
// reading a field.
const FoundEntry* Find(const std::vector<FoundEntry>& entries, const std::string& name)
{
    for (const FoundEntry& e : entries)
        if (e.strName == name)
            return &e;
    return nullptr;
}

// The fixture folder:
//   a.txt (5 bytes, mtime 1000000000)   c.txt   B/ (folder)
//   B/up -> ..      (link to an ancestor)   self -> .   (link to itself)
//   .hidden         dead -> nowhere (dangling)   pipe (FIFO)
//   bad<FF>name (not UTF-8)   alink -> a.txt   outside -> <other folder>
class FileFindFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale test further down resets the collator after it changes LC_ALL. Doing it here
        // too keeps the order these tests see from depending on what ran earlier.
        ResetCollator();
        ASSERT_FALSE(m_root.Path().empty());
        m_a = m_root.File("a.txt", "hello");
        testsupport::SetFileTime(m_a, 1000000000);
        m_root.File("c.txt", "c");
        m_b = m_root.Folder("B");
        ASSERT_EQ(::symlink("..", (m_b + "/up").c_str()), 0);
        // The time must be set after the link is made inside B, because adding an entry to a
        // folder updates its last-write time and would undo the 1100000000 that the attribute test
        // expects.
        testsupport::SetFileTime(m_b, 1100000000);
        ASSERT_EQ(::symlink(".", (m_root / "self").c_str()), 0);
        m_root.File(".hidden", "h");
        ASSERT_EQ(::symlink("nowhere", (m_root / "dead").c_str()), 0);
        // No process writes to this FIFO, so code that opened it for reading in the usual blocking
        // way would hang the test.
        ASSERT_EQ(::mkfifo((m_root / "pipe").c_str(), 0644), 0);
        m_root.File("bad\xFFname", "binary name");
        ASSERT_EQ(::symlink("a.txt", (m_root / "alink").c_str()), 0);
        // The folder behind "outside" is neither m_root nor above it, so this link has to be kept,
        // unlike "self".
        m_other.File("inside.txt", "x");
        ASSERT_EQ(::symlink(m_other.Path().c_str(), (m_root / "outside").c_str()), 0);
    }

    TempFolder m_root;
    TempFolder m_other;
    std::string m_a, m_b;
};

TEST_F(FileFindFixture, EnumeratesSortedAndLeavesOutWhatCannotBeRead)
{
    CFileFind find;
    const auto entries = Enumerate(find, m_root.Path() + "/*");
    // "." and ".." first; then collation order of the full paths. "self"
    // (a link to this folder), "dead" and "pipe" are left out.
    std::vector<std::string> expected = {".", ".."};
    std::vector<std::string> rest = {".hidden", "a.txt", "alink", "B", "bad\xFFname", "c.txt", "outside"};
    // The expected order comes from CollatePaths on full paths, not on bare names, so the
    // comparison holds in whatever locale the tests run.
    std::sort(rest.begin(), rest.end(), [&](const std::string& x, const std::string& y) {
        return CollatePaths(m_root / x, m_root / y) < 0;
    });
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(NamesOf(entries, true), expected);
    // The worked example's order: a.txt, B, c.txt.
    const auto names = NamesOf(entries);
    // A missing name gets the position names.size(), behind the real ones. The comparison with
    // expected is what shows that the three names are present.
    const auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // A comparison of bytes would put B (0x42) before a.txt (0x61), so this check fails if the
    // sort falls back to plain byte order.
    EXPECT_LT(pos("a.txt"), pos("B"));
    EXPECT_LT(pos("B"), pos("c.txt"));
}

TEST_F(FileFindFixture, AttributesOfEachEntry)
{
    CFileFind find;
    const auto entries = Enumerate(find, m_root.Path() + "/*");
    const FoundEntry* a = Find(entries, "a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->strPath, m_a);
    EXPECT_EQ(a->nSize, 5u);
    EXPECT_FALSE(a->bDirectory);
    EXPECT_FALSE(a->bHidden);
    EXPECT_FALSE(a->bDots);
    EXPECT_EQ(a->lastWriteTime.GetTime(), 1000000000);
    // Whether a birth time exists depends on the file system, so the expected value comes from the
    // test helper and not from a constant.
    EXPECT_EQ(a->creationTime.GetTime(), testsupport::CreationTime(m_a));
    EXPECT_EQ(a->strAlternateName, "");  // a.txt is an 8.3 name already

    const FoundEntry* b = Find(entries, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->bDirectory);
    // stat usually reports a nonzero size for a folder, but an entry must give 0.
    EXPECT_EQ(b->nSize, 0u);
    EXPECT_EQ(b->lastWriteTime.GetTime(), 1100000000);
    EXPECT_EQ(b->creationTime.GetTime(), testsupport::CreationTime(m_b));

    const FoundEntry* hidden = Find(entries, ".hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->bHidden);
    // The leading dot is dropped, the rest is put in upper case and "~1" is added: ".hidden"
    // becomes "HIDDEN~1".
    EXPECT_EQ(hidden->strAlternateName, "HIDDEN~1");

    const FoundEntry* link = Find(entries, "alink");
    ASSERT_NE(link, nullptr);  // followed: the file it points to
    EXPECT_EQ(link->nSize, 5u);
    // The link's own text, "a.txt", is 5 bytes long as well, so it is the time and the inode that
    // tell the target from the link.
    EXPECT_EQ(link->lastWriteTime.GetTime(), 1000000000);
    EXPECT_EQ(link->nInode, a->nInode);

    const FoundEntry* outside = Find(entries, "outside");
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(outside->bDirectory);
    EXPECT_EQ(outside->strAlternateName, "");  // 7 characters: an 8.3 name

    // Counting the flagged entries shows that both dots are there and that no ordinary entry
    // carries the flag.
    int dots = 0;
    for (const FoundEntry& e : entries) {
        if (e.bDots) {
            ++dots;
            EXPECT_TRUE(e.bDirectory);
            EXPECT_TRUE(e.strName == "." || e.strName == "..");
        }
    }
    EXPECT_EQ(dots, 2);
}

TEST_F(FileFindFixture, BirthTimeIsReadBackNotAssumed)
{
    // A file whose last-write time is set far in the past: when the file
    // system keeps birth times, the creation time is the (recent) birth
    // time, not the last-write time.
    const std::string path = m_root.File("old.txt", "o");
    // 86400 is one day after the epoch, far enough back that it can't be confused with the moment
    // the test created the file.
    testsupport::SetFileTime(path, 86400);
    CFileFind find;
    ASSERT_TRUE(find.FindFile(path));
    ASSERT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetLastWriteTime().GetTime(), 86400);
    EXPECT_EQ(find.GetCreationTime().GetTime(), testsupport::CreationTime(path));
    struct statx sx;
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
    // statx clears this bit when the file system keeps no birth time. The stricter check runs just
    // when a real birth time is there to compare.
    if (sx.stx_mask & STATX_BTIME) {
        EXPECT_GT(find.GetCreationTime().GetTime(), 86400);
    }
}

TEST_F(FileFindFixture, NameNotInUtf8KeptByteForByte)
{
    CFileFind find;
    const auto entries = Enumerate(find, m_root.Path() + "/*");
    const FoundEntry* bad = Find(entries, "bad\xFFname");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->strPath, m_root / "bad\xFFname");
    // The invalid byte turns into an underscore and the first six characters are kept:
    // "bad<FF>name" gives "BAD_NA" and then "~1".
    EXPECT_EQ(bad->strAlternateName, "BAD_NA~1");
    // The path still opens the file.
    CFile file;
    file.Open(bad->strPath, CFile::modeRead);
    char buffer[32];
    // 11 is the length of "binary name", which proves that the path led to the right file. The
    // buffer is larger, so the read stops at the end of the file.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 11u);
}

TEST_F(FileFindFixture, FolderLinkToAnAncestorIsLeftOut)
{
    const std::string pattern = m_b + "/*";
    {
        // Without the chain the link to the parent is an ordinary folder.
        CFileFind find;
        const auto entries = Enumerate(find, pattern);
        EXPECT_EQ(NamesOf(entries), std::vector<std::string>{"up"});
    }
    // The chain holds the identities of the folders from the root down to the one being listed,
    // here m_root and then B. It is declared before the finder that gets its address, so it
    // outlives that finder.
    std::vector<std::pair<uint64_t, uint64_t>> chain;
    uint64_t dev, ino;
    ASSERT_TRUE(GetFileIdentity(m_root.Path(), &dev, &ino));
    chain.emplace_back(dev, ino);
    ASSERT_TRUE(GetFileIdentity(m_b, &dev, &ino));
    chain.emplace_back(dev, ino);
    CFileFind find;
    find.SetAncestors(&chain);
    const auto entries = Enumerate(find, pattern);
    // "up" resolves to m_root, the first pair in the chain, so following it would lead a scan
    // round in a circle.
    EXPECT_TRUE(NamesOf(entries).empty());
    // "." is B and ".." is m_root, both of them in the chain, yet the two dots must stay. The
    // ancestor rule applies to real entries.
    EXPECT_EQ(NamesOf(entries, true).size(), 2u);
}

TEST_F(FileFindFixture, ExcludedFileLeftOutUnderEveryName)
{
    uint64_t dev = 0, ino = 0;
    ASSERT_TRUE(GetFileIdentity(m_a, &dev, &ino));
    struct stat st;
    ASSERT_EQ(::stat(m_a.c_str(), &st), 0);
    // The identity has to be the device and inode that stat gives, since the exclusion compares
    // these numbers and not paths.
    EXPECT_EQ(dev, uint64_t(st.st_dev));
    EXPECT_EQ(ino, uint64_t(st.st_ino));

    CFileFind find;
    find.SetExcludedFile(dev, ino);
    const auto names = NamesOf(Enumerate(find, m_root.Path() + "/*"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.txt"), 0);
    // "alink" leads to the same inode as a.txt, so excluding the file has to remove the link as
    // well.
    EXPECT_EQ(std::count(names.begin(), names.end(), "alink"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "c.txt"), 1);
    // Where it was met is named, by the listing with paths and by the one
    // without (the scan's own, on every machine without helper threads):
    // it is what refuses an image that would overwrite a file of the source.
    const std::set<std::string> places = {m_root.Path() + "/a.txt", m_root.Path() + "/alink"};
    // Either name is accepted, because the test does not fix which of the two is met first.
    EXPECT_EQ(places.count(find.GetExcludedPath()), 1u) << find.GetExcludedPath();
    {
        const FileIdentity excluded(dev, ino);
        // The path is split at its last slash, so "/tmp/abc" gives the parent "/tmp" and the name
        // "abc". ListFolderIn takes an open parent and a name relative to it.
        const std::string parent = m_root.Path().substr(0, m_root.Path().rfind('/'));
        const std::string name = m_root.Path().substr(parent.size() + 1);
        const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(parentFd, 0);
        FolderListing listing;
        int folderFd = -1;
        // The callback answers that no folder is an ancestor, so here the excluded identity is the
        // rule under test.
        ListFolderIn(parentFd, name, m_root.Path(), [](const FileIdentity&) { return false; }, &excluded, &listing,
                     &folderFd);
        EXPECT_EQ(places.count(listing.strExcludedPath), 1u) << listing.strExcludedPath;
        // The listing may hand back an open descriptor of the folder, which the caller then has to
        // close. The initial -1 stands for none.
        if (folderFd >= 0)
            ::close(folderFd);
        ::close(parentFd);
    }
    // The exclusion also applies to a direct lookup of one path, and clearing it makes the same
    // finder see the file again.
    EXPECT_FALSE(find.FindFile(m_a));

    find.ClearExcludedFile();
    EXPECT_TRUE(find.FindFile(m_a));
}

TEST_F(FileFindFixture, LookupOfOnePath)
{
    struct LookupCase {
        std::string path;
        bool found;
        std::string name;
        bool directory;
    };
    // The failing cases cover an existing folder written with a trailing slash, a missing file, a
    // dangling link, a FIFO, a path that goes through a file, the empty string, and "/", which has
    // no last name to report.
    const LookupCase cases[] = {
        {m_root.Path(), true, m_root.Path().substr(m_root.Path().rfind('/') + 1), true},
        {m_a, true, "a.txt", false},
        {m_root / "alink", true, "alink", false},
        {m_root.Path() + "/", false, "", false},
        {m_b + "/", false, "", false},
        {m_root / "missing", false, "", false},
        {m_root / "dead", false, "", false},
        {m_root / "pipe", false, "", false},
        {m_a + "/x", false, "", false},
        {"", false, "", false},
        {"/", false, "", false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.path);
        CFileFind find;
        ASSERT_EQ(bool(find.FindFile(c.path)), c.found);
        if (!c.found)
            continue;
        ASSERT_TRUE(find.FindNextFile());
        EXPECT_EQ(find.GetFileName(), c.name);
        // The path comes back as it was given: looking up "alink" reports the link's path and not
        // that of a.txt.
        EXPECT_EQ(find.GetFilePath(), c.path);
        EXPECT_EQ(bool(find.IsDirectory()), c.directory);
        EXPECT_FALSE(find.IsDots());
        // A lookup without a pattern yields one entry, so the second step must report the end.
        EXPECT_FALSE(find.FindNextFile());
    }
}

TEST_F(FileFindFixture, LookupGeneratesTheAlternateName)
{
    const std::string folder = m_root.Folder("My Source Folder");
    CFileFind find;
    ASSERT_TRUE(find.FindFile(folder));
    ASSERT_TRUE(find.FindNextFile());
    // Spaces are dropped before the cut to six characters: "My Source Folder" gives "MYSOUR" and
    // then "~1". Nothing else in the parent competes for that name, so the number is 1.
    EXPECT_EQ(find.GetEntry().strAlternateName, "MYSOUR~1");
    EXPECT_TRUE(find.IsDirectory());
}

TEST(FileFind, EmptyFolderHasOnlyDots)
{
    TempFolder root;
    CFileFind find;
    const auto entries = Enumerate(find, root.Path() + "/*");
    // A folder without files still gives two entries, so code that tests for an empty folder must
    // look past the dots.
    EXPECT_EQ(NamesOf(entries, true), (std::vector<std::string>{".", ".."}));
    EXPECT_TRUE(NamesOf(entries).empty());
}

TEST(FileFind, MissingFolderOrFileCannotBeEnumerated)
{
    TempFolder root;
    const std::string file = root.File("f", "x");
    CFileFind find;
    EXPECT_FALSE(find.FindFile(root / "missing/*"));
    EXPECT_FALSE(find.FindFile(file + "/*"));
    // After a failed FindFile there is nothing to step to, and the name must be empty and not left
    // over from an earlier search.
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), "");
}

TEST(FileFind, OrderAndShortNamesIndependentOfCreationOrder)
{
    // The same names created in opposite orders in two folders (the file
    // system lists them in different orders) give the same sequence and
    // the same 8.3 names.
    std::vector<std::string> names;
    // These 40 names share their first six usable characters, as do the two "Program" names below,
    // so the short names need more than single-digit numbers or some other way to stay apart.
    for (int i = 0; i < 40; ++i)
        names.push_back("Long Document Name " + std::to_string(i) + ".txt");
    names.push_back("Program Files");
    names.push_back("Program Data");
    TempFolder one, two;
    for (const auto& n : names)
        one.File(n, n);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        two.File(*it, *it);
    CFileFind f1, f2;
    const auto e1 = Enumerate(f1, one.Path() + "/*");
    const auto e2 = Enumerate(f2, two.Path() + "/*");
    // This must stop the test on a mismatch, because the loop below uses one index for both
    // vectors.
    ASSERT_EQ(e1.size(), e2.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < e1.size(); ++i) {
        EXPECT_EQ(e1[i].strName, e2[i].strName);
        EXPECT_EQ(e1[i].strAlternateName, e2[i].strAlternateName);
        if (!e1[i].bDots) {
            EXPECT_FALSE(e1[i].strAlternateName.empty());
            // insert reports false for a name already in the set, so a short name given twice in
            // one folder fails here.
            EXPECT_TRUE(seen.insert(e1[i].strAlternateName).second);
        }
    }
}

TEST(FileFind, PatternOfTheRootFolder)
{
    CFileFind find;
    const auto entries = Enumerate(find, "/*");
    const FoundEntry* tmp = Find(entries, "tmp");
    ASSERT_NE(tmp, nullptr);
    // Joining the root and a name must give one slash, "/tmp" and not "//tmp". The test relies on
    // the machine having a /tmp folder.
    EXPECT_EQ(tmp->strPath, "/tmp");
    EXPECT_TRUE(tmp->bDirectory);
}

}  // namespace

// --- CFolderPrefetch ----------------------------------------------------------

namespace {

// One text for a whole listing lets a single comparison cover order, paths, short names, sizes and
// kinds, and shows the differing line on failure. A 5-byte file ends in "5 F", a link to a file in
// "FL". The first line keeps a folder that failed to open apart from an empty one. Times and
// inodes are not part of the text.
std::string DescribeListing(const FolderListing& listing)
{
    std::string out = listing.bOpened ? "opened\n" : "not opened\n";
    for (const FoundEntry& e : listing.entries)
        out += e.strPath + " | " + e.strAlternateName + " | " + std::to_string(e.nSize) + (e.bDirectory ? " D" : " F") +
               (e.bLink ? "L" : "") + "\n";
    return out;
}

}  // namespace

TEST(FileFind, LargeFolderListsTheSameOnHelperThreads)
{
    // Enough entries for the lookups and the sort to be shared: names that
    // collate unlike their bytes, invalid UTF-8, clashing 8.3 names, links
    // and folders among them.
    TempFolder root;
    const std::vector<std::string> stems = {"Zeta", "alpha", "\xC3\xA9t\xC3\xA9", "bad\xFF", "long name with spaces"};
    for (int i = 0; i < 9000; ++i) {
        const std::string name = stems[size_t(i) % stems.size()] + " " + std::to_string(i) + ".text";
        // The numbers 7, 1007 and so on up to 8007 become folders, nine in total. The other
        // numbers become files of 0 to 4 bytes, so that a mix-up of sizes between threads would
        // show.
        if (i % 1000 == 7)
            root.Folder(name);
        else
            root.File(name, std::string(size_t(i % 5), 'x'));
    }
    // The target exists: i = 1 takes the stem "alpha" and is not a folder number.
    ASSERT_EQ(::symlink((root / "alpha 1.text").c_str(), (root / "link").c_str()), 0);
    FolderListing alone, shared;
    // The last argument is the number of helpers. The listing made with 0 is the reference for the
    // one made with 4.
    ListFolder(root.Path(), nullptr, nullptr, &alone, 0);
    ListFolder(root.Path(), nullptr, nullptr, &shared, 4);
    ASSERT_EQ(alone.Error(), 0);
    // The three beyond the 9000 are ".", ".." and "link".
    ASSERT_EQ(alone.entries.size(), 9000u + 3u);
    EXPECT_EQ(DescribeListing(shared), DescribeListing(alone));
    // Starting at 3 compares entry 2, the first after the dots, with entry 3. The strict
    // comparison also rules out ties, which could otherwise come out in a different order from run
    // to run.
    for (size_t i = 3; i < alone.entries.size(); ++i)
        ASSERT_LT(CollatePaths(alone.entries[i - 1].strPath, alone.entries[i].strPath), 0) << i;
}

// A folder's order is that of CollatePaths on the full paths, in locales
// with options of their own, for names that are hard to collate, with the
// sort alone and shared among helpers; the folder's own name has accents
// (which a locale comparing accents from the end weighs after the names').
TEST(FileFind, OrderIsThatOfTheFullPathsInEveryLocale)
{
    // Several entries look alike but differ in bytes, such as the composed accented e and the one
    // built from "e" and a combining accent. Others are not valid UTF-8, such as a lone \xFF or
    // the cut-off \xE3. One literal is split before its "e" because the compiler would otherwise
    // read that letter as part of the hex escape.
    const std::vector<std::string> hard = {
        "a", "A", "a.txt", "A.txt", "a b", "a_b", "a-b", "ab", "\xC3\xA9", "e\xCC\x81", "e", "E", "\xC3\x89", "cote",
        "cot\xC3\xA9", "c\xC3\xB4te", "c\xC3\xB4t\xC3\xA9", "\xCC\x81" "e", "\xFF", "\xFE", "a\xFF", "\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80", "\xE3\x81\x82", "\xE3\x82\xA2", "\xEF\xBD\xB1", "\xE3\x83\xBC", "\xE6\x97\xA5", "10", "9",
        "1.2", "\xE0\xB9\x80\xE0\xB8\x81", "\xC3\xA5", "z", "ch", "\xE3", "~1", "Program Files", "PROGRA~1",
    };
    TempFolder temp;
    const std::string folder = temp.Folder("dossier \xC3\xA9t\xC3\xA9");
    std::set<std::string> names(hard.begin(), hard.end());
    // Enough further names for the lookups and the sort to be shared.
    std::mt19937 rng(5);
    // Each new name joins three pieces drawn at random. The set ignores repeats, so the loop runs
    // until there are 4700 distinct names.
    while (names.size() < 4700) {
        std::string name;
        for (int k = 0; k < 3; ++k)
            name += hard[rng() % hard.size()];
        names.insert(name);
    }
    // One check covers both calls: a failed open returns -1, and closing -1 fails too. Closing at
    // once also keeps thousands of descriptors from piling up.
    for (const std::string& name : names)
        ASSERT_EQ(::close(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0) << name;

    const char* const locales[] = {"C", "ja_JP.UTF-8", "sv_SE.UTF-8", "fr_CA.UTF-8", "th_TH.UTF-8", "cs_CZ.UTF-8"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        testsupport::ScopedEnv all("LC_ALL", locale);
        // The reset must follow the change of LC_ALL, or the expected order and the listing would
        // both still use the previous locale and the test would prove nothing about the new one.
        ResetCollator();
        std::vector<std::string> expected;
        for (const std::string& name : names)
            expected.push_back(folder + "/" + name);
        std::sort(expected.begin(), expected.end(),
                  [](const std::string& a, const std::string& b) { return CollatePaths(a, b) < 0; });
        // Without helpers the sort works alone, with 4 it can be shared. Both must match the same
        // expected order.
        for (unsigned helpers : {0u, 4u}) {
            FolderListing listing;
            ListFolder(folder, nullptr, nullptr, &listing, helpers);
            ASSERT_EQ(listing.Error(), 0);
            std::vector<std::string> paths;
            for (const FoundEntry& e : listing.entries)
                if (!e.bDots)
                    paths.push_back(e.strPath);
            ASSERT_EQ(paths, expected) << "helpers " << helpers;
        }
    }
    // The last ScopedEnv has gone out of scope by now, so this reset brings the collator back to
    // the surrounding locale for the tests that follow.
    ResetCollator();
}

TEST(FolderPrefetch, ListingsAsListFolderMakesThemAlsoWhenTheScanSkipsFolders)
{
    // 20 folders of 10 subfolders of a few files. The walk takes the folders
    // depth first but leaves out every third subfolder (as a scan leaves out
    // what it does not enter), so the listings made ahead of those are
    // dropped, never handed out for another folder.
    TempFolder root;
    for (int a = 0; a < 20; ++a) {
        const std::string top = root.Folder("folder " + std::to_string(a));
        for (int b = 0; b < 10; ++b) {
            const std::string sub = top + "/subfolder with a long name " + std::to_string(b);
            ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
            for (int f = 0; f < 3; ++f)
                ASSERT_EQ(::close(::open((sub + "/file " + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644)), 0);
        }
    }
    ASSERT_EQ(::symlink("folder 1", (root / "link").c_str()), 0);
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(GetFileIdentity(root.Path(), &device, &inode));

    // With 0 workers nothing can be read in the background, yet Take must still deliver each
    // folder of the walk.
    for (unsigned workers : {0u, 1u, 4u}) {
        CFolderPrefetch prefetch(workers, nullptr, [](const FoundEntry&) { return true; });
        // The chain begins with the root itself, so the chain given to Take includes the folder
        // being taken.
        std::vector<FileIdentity> chain{FileIdentity(device, inode)};
        prefetch.Start(root.Path(), chain);
        size_t taken = 0;
        // Depth-first walk with the chain of identities, as the scan keeps it.
        std::function<void(const std::string&)> walk = [&](const std::string& folder) {
            FolderListing listing;
            // A fatal assertion returns from this lambda call and not from the test, so the walk
            // goes on with the next folder after a failure.
            ASSERT_TRUE(prefetch.Take(folder, chain, &listing)) << folder;
            ++taken;
            FolderListing direct;
            // The direct listing gets the same chain, because the chain decides which links to
            // ancestors are left out.
            ListFolder(folder, &chain, nullptr, &direct);
            EXPECT_EQ(DescribeListing(listing), DescribeListing(direct)) << workers << " workers";
            int index = 0;
            for (const FoundEntry& e : listing.entries) {
                if (!e.bDirectory || e.bDots)
                    continue;
                if (e.bLink) {
                    // Not read ahead: the caller lists it.
                    FolderListing unused;
                    EXPECT_FALSE(prefetch.Take(e.strPath, chain, &unused)) << e.strPath;
                    continue;
                }
                // The index counts real folders, not links. Of the 10 subfolders, numbers 1, 4 and
                // 7 are skipped and 7 are entered. Of the 20 folders in the root, 7 are skipped
                // and 13 entered.
                if (index++ % 3 == 1)
                    continue;
                // The entry's identity is added before going down and removed afterwards, so
                // siblings see the chain of their parent and not of each other.
                chain.emplace_back(e.nDevice, e.nInode);
                walk(e.strPath);
                chain.pop_back();
            }
        };
        walk(root.Path());
        // The walk takes the root, 13 folders and 13 x 7 subfolders, 105 in total, against a limit
        // of 100. This guards against a walk that ends early and so compares next to nothing.
        EXPECT_GT(taken, 20u * 10u / 2u);
        // A folder the prefetch never heard of.
        FolderListing unused;
        EXPECT_FALSE(prefetch.Take(root / "nowhere", chain, &unused));
    }
}

TEST(FolderPrefetch, ListingForAnotherChainIsNotHandedOut)
{
    TempFolder root;
    root.Folder("sub");
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(GetFileIdentity(root.Path(), &device, &inode));
    CFolderPrefetch prefetch(2, nullptr, [](const FoundEntry&) { return true; });
    prefetch.Start(root.Path(), {FileIdentity(device, inode)});
    FolderListing listing;
    // The path matches but the identity is off by one, so the listing made ahead may have left out
    // other links than this caller needs. Take must refuse, and the caller then lists the folder
    // itself.
    EXPECT_FALSE(prefetch.Take(root.Path(), {FileIdentity(device, inode + 1)}, &listing));
}

TEST(FileFind, FolderDeeperThanPathMaxIsListedAndLookedUp)
{
    TempFolder root;
    const std::string deep = root / testsupport::MakeDeepChain(root.Path(), 45, 200, "leaf.txt", "12345");
    // 45 folders with names of 200 characters and a slash each come to about 9045 bytes, above 2 x
    // 4096. The kernel refuses a path that long in one call, so listing and lookup have to go down
    // in steps.
    ASSERT_GT(deep.size(), size_t(2 * PATH_MAX));
    CFileFind find;
    const auto entries = Enumerate(find, deep + "/*");
    EXPECT_EQ(NamesOf(entries), std::vector<std::string>{"leaf.txt"});
    ASSERT_NE(Find(entries, "leaf.txt"), nullptr);
    EXPECT_EQ(Find(entries, "leaf.txt")->nSize, 5u);
    EXPECT_EQ(Find(entries, "leaf.txt")->strPath, deep + "/leaf.txt");
    EXPECT_EQ(find.GetError(), 0);
    ASSERT_TRUE(find.FindFile(deep + "/leaf.txt"));
    ASSERT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetLength(), 5u);
    uint64_t device = 0, inode = 0;
    EXPECT_TRUE(GetFileIdentity(deep + "/leaf.txt", &device, &inode));
    // The lookup by path and the listing must agree on the inode, since exclusion and ancestor
    // checks compare identities from both.
    EXPECT_EQ(inode, Find(entries, "leaf.txt")->nInode);
}

// "." and ".." at the end of a path stand for a folder whose own name is
// what the lookup gives (and what decides whether it is hidden).
TEST(FileFind, LookupOfDotsGivesTheFoldersOwnName)
{
    TempFolder root;
    root.Folder("Photos");
    root.Folder("Photos/sub");
    root.Folder(".secret");
    struct Case {
        const char* cwd;  // relative to root
        const char* path;
        const char* name;
        bool hidden;
    };
    const Case cases[] = {
        {"Photos", ".", "Photos", false},
        {"Photos/sub", "..", "Photos", false},
        {"", "Photos/.", "Photos", false},
        {"", "Photos/sub/..", "Photos", false},
        {"", "Photos/sub/./.", "sub", false},
        {".secret", ".", ".secret", true},
        {"", "/.", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + " : " + c.path);
        // Each case runs in a child because chdir affects the whole process and would change how
        // later tests resolve relative paths. The child returns an empty text for success and
        // otherwise names the step that failed.
        const testsupport::ChildResult r = testsupport::RunInChild(
            [&]() -> std::string {
                if (::chdir((root / c.cwd).c_str()) != 0)
                    return "chdir";
                CFileFind find;
                if (!find.FindFile(c.path) || !find.FindNextFile())
                    return "not found";
                if (find.GetFileName() != c.name)
                    return "name " + find.GetFileName();
                // The entry stands for the folder itself, so it must not be flagged as dots
                // although the path ends in them, and ".secret" must count as hidden even when
                // reached as ".".
                if (bool(find.IsHidden()) != c.hidden || find.IsDots() || !find.IsDirectory())
                    return "attributes";
                if (find.GetFilePath() != c.path)
                    return "path " + find.GetFilePath();
                return "";
            },
            20);
        EXPECT_EQ(testsupport::DescribeChild(r), "");
    }
    // A folder deeper than PATH_MAX, where the kernel gives no path for it.
    TempFolder deepRoot;
    const std::string chain = testsupport::MakeDeepChain(deepRoot.Path(), 25, 200, "f", "x");
    ASSERT_FALSE(chain.empty());
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            if (::chdir(deepRoot.Path().c_str()) != 0)
                return "chdir";
            // The chain is too long for one chdir, so it is entered one name at a time. After the
            // last name, end is chain.size() and at becomes one more, which ends the loop.
            for (size_t at = 0; at < chain.size();) {
                size_t end = chain.find('/', at);
                end = end == std::string::npos ? chain.size() : end;
                if (::chdir(chain.substr(at, end - at).c_str()) != 0)
                    return "chdir down";
                at = end + 1;
            }
            CFileFind find;
            if (!find.FindFile(".") || !find.FindNextFile())
                return "not found";
            // With no path from the kernel, the name has to be found in another way and must still
            // equal the chain's last part.
            const std::string expected = chain.substr(chain.rfind('/') + 1);
            return find.GetFileName() == expected ? "" : "name " + find.GetFileName();
        },
        20);
    EXPECT_EQ(testsupport::DescribeChild(r), "");
}

// A folder that is there but cannot be opened for want of descriptors is an
// error that names it, not an empty folder; one that vanished is only not
// found.
TEST(FileFind, FolderThatCannotBeOpenedIsAnError)
{
    if (testsupport::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
    TempFolder root;
    root.File("a.txt", "a");
    CFileFind missing;
    EXPECT_FALSE(missing.FindFile(root / "vanished/*"));
    // A missing folder makes FindFile fail with error 0. This is how a caller tells "not there"
    // from "there but unreadable", which the child checks next.
    EXPECT_EQ(missing.GetError(), 0);
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            // The limit is set in a child so that the test process keeps its own descriptors. With
            // none free, opening the folder fails with EMFILE.
            if (!testsupport::LimitFreeDescriptors(0))
                return "cannot limit descriptors";
            CFileFind find;
            if (find.FindFile(root.Path() + "/*"))
                return "listed without a descriptor";
            if (find.GetError() != EMFILE || find.GetErrorPath() != root.Path())
                return "error " + std::to_string(find.GetError()) + " at " + find.GetErrorPath();
            FolderListing listing;
            ListFolder(root.Path(), nullptr, nullptr, &listing);
            // ListFolder must report the same shortage and leave no entries, so that a partial
            // listing can't pass for a whole one.
            if (listing.Error() != EMFILE || !listing.entries.empty())
                return "listing error " + std::to_string(listing.Error());
            const CFailure& failure = listing.status.Failure();
            if (failure.kind != FailureKind::Platform || failure.nTextId != IDS_FOLDER_READ_FAILED ||
                failure.strPath != root.Path())
                return "listing failure at " + failure.strPath;
            return "";
        },
        20);
    EXPECT_EQ(testsupport::DescribeChild(r), "");
}

// Workers that run short of descriptors under a low limit hand their
// folders back: every listing is still whole and the same as one made with
// no limit, on every run.
TEST(FolderPrefetch, DescriptorShortageNeverEmptiesAFolder)
{
    if (testsupport::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
    TempFolder root;
    for (int a = 0; a < 30; ++a) {
        const std::string top = root.Folder("folder " + std::to_string(a));
        for (int b = 0; b < 3; ++b) {
            const std::string sub = top + "/sub " + std::to_string(b);
            ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
            ASSERT_EQ(::close(::open((sub + "/file").c_str(), O_WRONLY | O_CREAT, 0644)), 0);
        }
    }
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(GetFileIdentity(root.Path(), &device, &inode));
    const std::vector<FileIdentity> rootChain{FileIdentity(device, inode)};

    // Every folder's listing, depth first, as one text.
    auto walkAll = [&](CFolderPrefetch* prefetch) {
        std::string out;
        std::vector<FileIdentity> chain = rootChain;
        std::function<void(const std::string&)> walk = [&](const std::string& folder) {
            FolderListing listing;
            // Without a prefetch, or when Take declines, the folder is listed directly. The same
            // walk can therefore make the reference and the text under test.
            if (!prefetch || !prefetch->Take(folder, chain, &listing)) {
                ListFolder(folder, &chain, nullptr, &listing);
                // As the scan does: a shortage of its own listing waits
                // until no worker holds a descriptor, then lists again.
                if (prefetch && IsDescriptorShortage(listing.Error())) {
                    prefetch->Quiesce();
                    // The failed attempt left its error in the listing, so a fresh one is used for
                    // the second try.
                    listing = FolderListing();
                    ListFolder(folder, &chain, nullptr, &listing);
                }
            }
            // The error goes into the text, so a folder that failed or came out empty makes the
            // run differ from the reference.
            out += folder + (listing.Error() ? " error " + std::to_string(listing.Error()) : "") + "\n" +
                   DescribeListing(listing);
            for (const FoundEntry& e : listing.entries) {
                if (!e.bDirectory || e.bDots)
                    continue;
                chain.emplace_back(e.nDevice, e.nInode);
                walk(e.strPath);
                chain.pop_back();
            }
        };
        if (prefetch)
            prefetch->Start(root.Path(), chain);
        walk(root.Path());
        return out;
    };
    // The reference is made before the child lowers its limit, by plain listings with no workers
    // competing for descriptors.
    const std::string reference = walkAll(nullptr);
    const testsupport::ChildResult r = testsupport::RunInChild(
        [&]() -> std::string {
            // With one free descriptor, four workers and the walk itself compete for it, which
            // brings about the shortage the test is after.
            if (!testsupport::LimitFreeDescriptors(1))
                return "cannot limit descriptors";
            // Which thread runs short depends on timing, so the walk is repeated, each time with a
            // new prefetch, and every run must match.
            for (int run = 0; run < 10; ++run) {
                CFolderPrefetch prefetch(4, nullptr, [](const FoundEntry&) { return true; });
                if (walkAll(&prefetch) != reference)
                    return "run " + std::to_string(run) + " differs";
            }
            return "";
        },
        120);
    EXPECT_EQ(testsupport::DescribeChild(r), "");
}
