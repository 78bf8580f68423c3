// The volume settings record: defaults, the label and date applied before a
// build, the unset-date rule and the exclusion list.
#include "core/volume_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/module.h"
#include "support/fixture_tree.h"
#include "support/system_time.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes BytesOf(const CDString& d)
{
    return d.GetBuffer() == nullptr ? Bytes() : Bytes(d.GetBuffer(), d.GetBuffer() + d.GetLength());
}

bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

TEST(VolumeSettings, Defaults)
{
    CVolumeSettings v;
    EXPECT_EQ(v.m_nVolumeSetSize, 1);
    EXPECT_EQ(v.m_nVolumeSequence, 1);
    for (const CString* s : {&v.m_strLabel, &v.m_strSystemId, &v.m_strVolumeSet, &v.m_strPublisher, &v.m_strPreparer,
                             &v.m_strApplication, &v.m_strCopyrightFile, &v.m_strAbstractFile,
                             &v.m_strBibliographicFile, &v.m_strUdfImplId})
        EXPECT_TRUE(s->empty());
    for (const SYSTEMTIME* t : {&v.m_creationTime, &v.m_modificationTime, &v.m_expirationTime, &v.m_effectiveTime}) {
        EXPECT_TRUE(IsDateUnset(t));
        EXPECT_TRUE(SameFields(*t, SYSTEMTIME()));
    }
    EXPECT_EQ(v.m_dLabel.GetLength(), 0);
    EXPECT_EQ(v.m_dLabel.GetBuffer(), nullptr);
    EXPECT_EQ(v.m_dVolumeSet.GetLength(), 0);
    EXPECT_EQ(v.m_dVolumeSet.GetBuffer(), nullptr);
    EXPECT_TRUE(v.m_excludeList.empty());
}

TEST(VolumeSettings, IsDateUnsetLooksAtSixFields)
{
    struct Case {
        SYSTEMTIME t;
        bool unset;
    } cases[] = {
        {MakeSystemTime(0, 0, 0, 0, 0, 0), true},
        {MakeSystemTime(0, 0, 0, 0, 0, 0, 3, 999), true},  // day of week and milliseconds ignored
        {MakeSystemTime(0, 0, 0, 0, 0, 1), false},
        {MakeSystemTime(0, 0, 0, 0, 1, 0), false},
        {MakeSystemTime(0, 0, 0, 1, 0, 0), false},
        {MakeSystemTime(0, 0, 1, 0, 0, 0), false},
        {MakeSystemTime(0, 1, 0, 0, 0, 0), false},
        {MakeSystemTime(1, 0, 0, 0, 0, 0), false},
        {MakeSystemTime(2004, 5, 6, 7, 8, 9), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDateUnset(&c.t) != 0, c.unset)
            << c.t.wYear << "-" << c.t.wMonth << "-" << c.t.wDay << " " << c.t.wHour << ":" << c.t.wMinute << ":"
            << c.t.wSecond;
}

TEST(VolumeSettings, EmptyVolumeSetTakesTheLabel)
{
    CVolumeSettings v;
    SYSTEMTIME none;
    v.ApplyLabelAndDate("DISC", &none, &none);
    EXPECT_EQ(v.m_strLabel, CString("DISC"));
    EXPECT_EQ(BytesOf(v.m_dLabel), (Bytes{0x10, 0, 'D', 0, 'I', 0, 'S', 0, 'C'}));
    EXPECT_EQ(BytesOf(v.m_dVolumeSet), BytesOf(v.m_dLabel));
}

TEST(VolumeSettings, GivenVolumeSetLeavesLabelOut)
{
    CVolumeSettings v;
    v.m_strVolumeSet = "SET";
    SYSTEMTIME none;
    v.ApplyLabelAndDate("DISC", &none, &none);
    EXPECT_EQ(BytesOf(v.m_dVolumeSet), (Bytes{0x10, 0, 'S', 0, 'E', 0, 'T'}));
    EXPECT_EQ(BytesOf(v.m_dLabel), (Bytes{0x10, 0, 'D', 0, 'I', 0, 'S', 0, 'C'}));

    // A later change of the text reaches the d-string at the next application.
    v.m_strVolumeSet.clear();
    EXPECT_EQ(BytesOf(v.m_dVolumeSet), (Bytes{0x10, 0, 'S', 0, 'E', 0, 'T'}));
    v.ApplyLabelAndDate("X", &none, &none);
    EXPECT_EQ(BytesOf(v.m_dVolumeSet), (Bytes{0x10, 0, 'X'}));
}

TEST(VolumeSettings, EmptyLabelGivesCompressionByteOnly)
{
    CVolumeSettings v;
    SYSTEMTIME none;
    v.ApplyLabelAndDate("", &none, &none);
    EXPECT_EQ(BytesOf(v.m_dLabel), Bytes{0x10});
    EXPECT_EQ(BytesOf(v.m_dVolumeSet), Bytes{0x10});
}

TEST(VolumeSettings, ApplyDate)
{
    const SYSTEMTIME before = MakeSystemTime(1999, 12, 31, 23, 59, 58);
    struct Case {
        const char* name;
        SYSTEMTIME date;
        SYSTEMTIME time;
        SYSTEMTIME expected;
    } cases[] = {
        {"unset date keeps value", MakeSystemTime(0, 0, 0, 0, 0, 0), MakeSystemTime(0, 0, 0, 12, 34, 56), before},
        {"unset date with day of week and ms", MakeSystemTime(0, 0, 0, 0, 0, 0, 4, 500), MakeSystemTime(2020, 1, 1, 12, 34, 56), before},
        {"date from one record, time from the other", MakeSystemTime(2004, 5, 6, 22, 33, 44, 4, 123),
         MakeSystemTime(2030, 11, 12, 7, 8, 9, 2, 321), MakeSystemTime(2004, 5, 6, 7, 8, 9)},
        {"one second is a given date", MakeSystemTime(0, 0, 0, 0, 0, 1), MakeSystemTime(0, 0, 0, 1, 2, 3), MakeSystemTime(0, 0, 0, 1, 2, 3)},
    };
    for (const Case& c : cases) {
        CVolumeSettings v;
        v.m_creationTime = before;
        v.ApplyLabelAndDate("L", &c.date, &c.time);
        EXPECT_TRUE(SameFields(v.m_creationTime, c.expected)) << c.name;
    }

    // Day of week and milliseconds of the record are never touched.
    CVolumeSettings v;
    v.m_creationTime = MakeSystemTime(1, 1, 1, 1, 1, 1, 6, 777);
    SYSTEMTIME date = MakeSystemTime(2004, 5, 6, 0, 0, 0, 1, 2);
    SYSTEMTIME time = MakeSystemTime(0, 0, 0, 7, 8, 9, 3, 4);
    v.ApplyLabelAndDate("L", &date, &time);
    EXPECT_TRUE(SameFields(v.m_creationTime, MakeSystemTime(2004, 5, 6, 7, 8, 9, 6, 777)));
}

TEST(VolumeSettings, IsIncludedComparesWholeNamesIgnoringCase)
{
    CVolumeSettings v;
    v.SetExcludeList({"thumbs.db", "", " a.txt", "Desktop.ini ", "フォルダ"});
    struct Case {
        const char* name;
        bool included;
    } cases[] = {
        {"thumbs.db", false}, {"Thumbs.db", false}, {"THUMBS.DB", false}, {"thumbs.db2", true},
        {"humbs.db", true},   {"a.txt", true},      {" a.txt", false},    {" A.TXT", false},
        {"Desktop.ini", true}, {"desktop.ini ", false}, {"フォルダ", false}, {"フォルダ2", true},
        {"x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.IsIncluded(c.name) != 0, c.included) << "'" << c.name << "'";

    CVolumeSettings empty;
    EXPECT_TRUE(empty.IsIncluded("anything"));
}

TEST(VolumeSettings, LoadExcludeListKeepsLinesAsRead)
{
    testsupport::TempFolder dir;
    struct Case {
        const char* name;
        std::string content;
        CStringList lines;
    } cases[] = {
        {"plain", "thumbs.db\nDesktop.ini\n", {"thumbs.db", "Desktop.ini"}},
        {"crlf and last line without end", "a\r\n b \r\nlast", {"a", " b ", "last"}},
        {"empty lines kept", "\n\nx\n", {"", "", "x"}},
        {"empty file", "", {}},
        {"japanese", "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80\n", {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80"}},
        {"utf-8 byte order mark", "\xEF\xBB\xBFthumbs.db\r\nx\n", {"thumbs.db", "x"}},
        {"only a byte order mark", "\xEF\xBB\xBF", {""}},
        {"mark on a later line kept", "a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("except.txt", c.content);
        CVolumeSettings v;
        v.m_excludeList = {"stale"};
        v.LoadExcludeList(path);
        EXPECT_EQ(v.m_excludeList, c.lines) << c.name;
    }
    // The first line of a file saved with a byte order mark matches.
    CVolumeSettings v;
    v.LoadExcludeList(dir.File("except.txt", "\xEF\xBB\xBFThumbs.db\n"));
    EXPECT_FALSE(v.IsIncluded("thumbs.db"));
}

// A FIFO, a device, a link to /dev/zero or a huge file in the place of the
// list never blocks or fills the memory: it counts as unreadable (empty
// list). The alarm ends a test that would hang.
TEST(VolumeSettings, LoadExcludeListReadsOnlySmallRegularFiles)
{
    testsupport::TempFolder dir;
    const std::string fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir / "zero.txt";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string huge = dir / "huge.txt";
    ASSERT_EQ(::truncate(dir.File("huge.txt", "").c_str(), off_t(64) << 20), 0);
    const std::string link = dir / "link.txt";
    ASSERT_EQ(::symlink(dir.File("real.txt", "linked\n").c_str(), link.c_str()), 0);
    ::alarm(30);
    for (const std::string& path : {fifo, zero, huge, std::string("/dev/null"), std::string("/dev/tty")}) {
        CVolumeSettings v;
        v.SetExcludeList({"stale"});
        v.LoadExcludeList(path);
        EXPECT_TRUE(v.m_excludeList.empty()) << path;
        EXPECT_TRUE(v.IsIncluded("stale")) << path;
    }
    ::alarm(0);
    CVolumeSettings v;
    v.LoadExcludeList(link);  // a link to a regular file is read
    EXPECT_EQ(v.m_excludeList, CStringList{"linked"});
}

// Matching folds every line once: lines that differ only in case, or in
// the case of letters beyond ASCII, all match; what is not a line does not.
TEST(VolumeSettings, IsIncludedFoldsCaseBeyondAscii)
{
    CVolumeSettings v;
    v.SetExcludeList({"ÄRGER.TXT", "straße", "Thumbs.db", "\xFF\xFE" "bin"});
    for (const char* name : {"ärger.txt", "Ärger.txt", "STRASSE", "Straße", "thumbs.DB", "\xFF\xFE" "BIN"})
        EXPECT_FALSE(v.IsIncluded(name)) << name;
    for (const char* name : {"arger.txt", "strase", "thumbs", "\xFF\xFD" "bin", ""})
        EXPECT_TRUE(v.IsIncluded(name)) << name;
}

TEST(VolumeSettings, LoadExcludeListSurvivesBinaryAndMissingFiles)
{
    testsupport::TempFolder dir;
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 37 + 11) & 0xFF);
    binary += std::string(100, '\0');
    std::string path = dir.File("except.txt", binary);
    CVolumeSettings v;
    v.LoadExcludeList(path);
    EXPECT_FALSE(v.m_excludeList.empty());
    // Matching against what came of it must be safe as well.
    EXPECT_TRUE(v.IsIncluded("a.txt"));
    EXPECT_TRUE(v.IsIncluded(std::string("\xFF\xFE", 2)));

    v.LoadExcludeList(dir / "missing.txt");
    EXPECT_TRUE(v.m_excludeList.empty());
    v.m_excludeList = {"stale"};
    v.LoadExcludeList(dir.Path());  // a folder, not a file
    EXPECT_TRUE(v.m_excludeList.empty());
}

TEST(VolumeSettings, ExcludeFileLivesBesideTheExecutable)
{
    CString exe = GetModulePath();
    ASSERT_FALSE(exe.empty());
    CString folder = exe.substr(0, exe.rfind('/'));
    EXPECT_EQ(GetModuleFolder(), folder);
    EXPECT_EQ(GetExcludeFilePath(), folder + "/except.txt");
}

}  // namespace

// Patterns of one run: globs over names, globs over paths below the source
// when they hold "/", exact names without wildcards; letter case ignored.
TEST(VolumeSettings, ExcludePatternsMatchNamesAndPaths)
{
    CVolumeSettings v;
    v.SetExcludeList({"Thumbs.db"});
    v.SetExcludePatterns({"*.O", "build/tmp", "*/cache/", "/top.txt", "[ab]?.log", "Exact.Name", "", "/", "./out//obj",
                          ".//gen//", "/./doc/*.tmp"});
    struct Case {
        const char* name;
        const char* path;  // below the source
        bool directory;
        bool included;
    };
    const Case cases[] = {
        {"main.o", "main.o", false, false},          // a name glob, letter case ignored
        {"deep.O", "x/y/deep.O", false, false},      // at any depth
        {"main.c", "main.c", false, true},
        {".hidden.o", ".hidden.o", false, false},    // "*" also takes a leading dot
        {"tmp", "build/tmp", true, false},           // a path
        {"TMP", "Build/TMP", true, false},
        {"tmp", "other/build/tmp", true, true},      // paths are matched whole
        {"tmp", "build", false, true},
        {"cache", "a/cache", true, false},           // "/" at the end: folders only
        {"cache", "a/cache", false, true},
        {"cache", "a/b/cache", true, true},          // "*" does not cross "/" in a path
        {"top.txt", "top.txt", false, false},        // "/" in front anchors at the source
        {"top.txt", "sub/top.txt", false, true},
        {"a1.log", "a1.log", false, false},
        {"c1.log", "c1.log", false, true},
        {"exact.name", "x/exact.name", false, false},  // no wildcard: an exact name
        {"exact.names", "exact.names", false, true},
        {"thumbs.db", "thumbs.db", false, false},    // except.txt still counts
        {"obj", "out/obj", false, false},            // a leading "./" and doubled "/" are taken away
        {"obj", "x/out/obj", false, true},           // and "./" anchors at the source
        {"gen", "gen", true, false},
        {"gen", "gen", false, true},                 // "//" at the end: folders only
        {"a.tmp", "doc/a.tmp", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.IsEntryIncluded(c.name, c.path, c.directory), c.included) << c.path;
    // The name-only check knows the name patterns too.
    EXPECT_FALSE(v.IsIncluded("x.o"));
    EXPECT_TRUE(v.IsIncluded("tmp"));
    v.SetExcludePatterns({});
    EXPECT_TRUE(v.IsEntryIncluded("main.o", "main.o", false));
    EXPECT_FALSE(v.HasPathPatterns());
}

// Where a copy keeps its settings: an installed copy in the user's
// configuration folder always, the build tree's and a portable one (its INI
// file beside it) beside the executable, any other copy in the user's folder.
TEST(ConfigFolder, InstalledCopiesUseTheUsersFolderAndOnlyBuildTreesAndPortableCopiesTheirOwn)
{
    struct Case {
        const char* module;
        bool iniBeside;
        const char* user;
        const char* chosen;
    };
    const Case cases[] = {
        {"/usr/bin", false, "/root/.config/zorvane", "/root/.config/zorvane"},
        {"/usr/bin", true, "/root/.config/zorvane", "/root/.config/zorvane"},  // never beside an installed copy
        {"/usr/local/bin", false, "/home/u/.config/zorvane", "/home/u/.config/zorvane"},
        {"/src/zorvane/build/app", false, "/home/u/.config/zorvane", "/src/zorvane/build/app"},
        {"/src/zorvane/build/tests", false, "/home/u/.config/zorvane", "/src/zorvane/build/tests"},
        {"/src/zorvane/build-other", false, "/home/u/.config/zorvane", "/home/u/.config/zorvane"},
        {"/opt/zorvane", true, "/home/u/.config/zorvane", "/opt/zorvane"},  // portable
        {"/opt/zorvane", false, "/home/u/.config/zorvane", "/home/u/.config/zorvane"},
        {"/opt/zorvane", false, "", "/opt/zorvane"},  // no user folder known
        {"/usr/bin", false, "", "/usr/bin"},
    };
    for (const Case& c : cases) {
        ConfigPlaces places;
        places.strModuleFolder = c.module;
        places.installFolders = {"/usr/local/bin", "/usr/bin"};
        places.strBuildTree = "/src/zorvane/build";
        places.strUserFolder = c.user;
        places.bIniBeside = c.iniBeside;
        EXPECT_EQ(ChooseConfigFolder(places), CString(c.chosen)) << c.module << " " << c.iniBeside << " " << c.user;
    }
}
