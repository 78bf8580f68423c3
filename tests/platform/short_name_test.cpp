#include "platform/short_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Named {
    std::string name;
    bool directory;
    std::string expected;  // "" = kept as it is
};

struct FolderCase {
    const char* label;
    std::vector<Named> entries;  // in the folder's sorted order
};

const FolderCase FOLDER_CASES[] = {
    {"kept names keep their case", {{"a.txt", false, ""}, {"README", false, ""}, {"sub", true, ""}, {"Mixed.Htm", false, ""}}},
    {"Program folders", {{"Program Data", true, "PROGRA~1"}, {"Program Files", true, "PROGRA~2"}, {"ProgramX", true, ""}}},
    {"long file names", {{"Long File Name.txt", false, "LONGFI~1.TXT"}, {"longfilename.html", false, "LONGFI~1.HTM"},
                         {"LongFileNameToo.html", false, "LONGFI~2.HTM"}}},
    {"several dots", {{"archive.tar.gz", false, "ARCHIV~1.GZ"}, {"a.b.c", false, "AB~1.C"}, {"v1.2.3.tar", false, "V123~1.TAR"}}},
    {"spaces", {{"a b.txt", false, "AB~1.TXT"}, {" lead.txt", false, "LEAD~1.TXT"}, {"trail .txt", false, "TRAIL~1.TXT"},
                {"x. y", false, "X~1.Y"}}},
    {"leading dots", {{".profile", false, "PROFIL~1"}, {".git", true, "GIT~1"}, {"...", false, "~1"}}},
    {"trailing dot", {{"file.", false, "FILE~1"}, {"name.ext.", false, "NAMEEX~1"}}},
    {"characters outside the set", {{"a+b.txt", false, "A_B~1.TXT"}, {"x[1].c", false, "X_1_~1.C"}, {"semi;colon", false, "SEMI_C~1"},
                                    {"eq=1,2", false, "EQ_1_2~1"}}},
    {"long extension", {{"page.html", false, "PAGE~1.HTM"}, {"data.jpeg", false, "DATA~1.JPE"}}},
    {"japanese", {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", false, "___~1.TXT"},
                  {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80", true, "____~1"},
                  {"\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.\xE6\x96\x87\xE6\x9B\xB8", false, "____~1.__"},
                  {"\xE8\xB3\x87\xE6\x96\x99\xE3\x81\xAE\xE3\x81\xBE\xE3\x81\xA8\xE3\x82\x81\xE6\x96\xB9", true, "______~1"}}},
    {"invalid UTF-8 bytes", {{"bad\xFF\xFEname", false, "BAD__N~1"}, {"caf\xE9.txt", false, "CAF_~1.TXT"}}},
    {"case-only differences", {{"readme.txt", false, ""}, {"README.TXT", false, "README~1.TXT"}, {"ReadMe.Txt", false, "README~2.TXT"}}},
    {"case-only long names", {{"program files", true, "PROGRA~1"}, {"Program Files", true, "PROGRA~2"}, {"PROGRAM FILES", true, "PROGRA~3"}}},
    {"folders with dots", {{"my.dir", true, ""}, {"abcdefgh.ijk", true, "ABCDEF~1"}, {"v1.0", true, ""}, {"lib.so.old", true, "LIBSOO~1"}}},
    {"kept name taken by a generated one first",
     {{"ABCDEF~1.TXT", false, ""}, {"abcdefghij.txt", false, "ABCDEF~2.TXT"}, {"abcdef~1", true, ""}, {"abcdefgh xyz", true, "ABCDEF~2"}}},
    {"too long kept form", {{"abcdefghi", false, "ABCDEF~1"}, {"abc.defg", false, "ABC~1.DEF"}, {"abcdefghi", true, "ABCDEF~2"}}},
    {"files and folders share the names", {{"Data Files", true, "DATAFI~1"}, {"Data Files.txt", false, "DATAFI~1.TXT"},
                                           {"DataFilesX", false, "DATAFI~2"}}},
    {"empty base", {{" .txt", false, "~1.TXT"}, {"  ", true, "~1"}, {" ", false, "~2"}}},
};

bool AllowedShortChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

// The ISO name of each entry checked against the 8.3 limits and for
// uniqueness in its folder, ignoring letter case.
void CheckFolder(const std::vector<std::string>& names, const std::vector<bool>& dirs, const std::vector<CString>& alternates)
{
    ASSERT_EQ(alternates.size(), names.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string iso = alternates[i].empty() ? names[i] : alternates[i];
        EXPECT_LE(iso.size(), dirs[i] ? 8u : 12u) << iso;
        EXPECT_TRUE(IsValidShortName(iso, dirs[i])) << iso;
        if (!alternates[i].empty()) {
            EXPECT_EQ(alternates[i], Upper(alternates[i]));
            EXPECT_TRUE(std::all_of(iso.begin(), iso.end(), [](char c) { return c == '.' || AllowedShortChar(c); }));
            if (dirs[i]) {
                EXPECT_EQ(iso.find('.'), std::string::npos) << iso;
            }
        }
        EXPECT_TRUE(seen.insert(Upper(iso)).second) << "duplicate " << iso;
    }
}

TEST(ShortNames, TableOfFolders)
{
    for (const FolderCase& c : FOLDER_CASES) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> names;
        std::vector<bool> dirs;
        for (const Named& n : c.entries) {
            names.push_back(n.name);
            dirs.push_back(n.directory);
        }
        const std::vector<CString> result = GenerateAlternateNames(names, dirs);
        ASSERT_EQ(result.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(result[i], c.entries[i].expected) << "for " << names[i];
        CheckFolder(names, dirs, result);
    }
}

TEST(ShortNames, ManyCollisionsShortenTheBase)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i)
        names.push_back("Program Files " + std::to_string(i) + ".html");
    const std::vector<bool> dirs(names.size(), false);
    const std::vector<CString> result = GenerateAlternateNames(names, dirs);
    EXPECT_EQ(result[0], "PROGRA~1.HTM");
    EXPECT_EQ(result[8], "PROGRA~9.HTM");
    EXPECT_EQ(result[9], "PROGR~10.HTM");
    EXPECT_EQ(result[98], "PROGR~99.HTM");
    EXPECT_EQ(result[99], "PROG~100.HTM");
    EXPECT_EQ(result[998], "PROG~999.HTM");
    EXPECT_EQ(result[999], "PRO~1000.HTM");
    CheckFolder(names, dirs, result);

    std::vector<std::string> folders;
    for (int i = 0; i < 150; ++i)
        folders.push_back("New Folder (" + std::to_string(i) + ")");
    const std::vector<bool> fdirs(folders.size(), true);
    const std::vector<CString> fresult = GenerateAlternateNames(folders, fdirs);
    EXPECT_EQ(fresult[0], "NEWFOL~1");
    EXPECT_EQ(fresult[9], "NEWFO~10");
    EXPECT_EQ(fresult[149], "NEWF~150");
    CheckFolder(folders, fdirs, fresult);
}

TEST(ShortNames, ShorterPrefixesMeetAtHigherNumbers)
{
    // "ABCDEX..." and "ABCDEY..." share "ABCDE~10" onward: each must still
    // get a name of its own.
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back((i % 2 ? "abcdeY long " : "abcdeX long ") + std::to_string(i));
    const std::vector<bool> dirs(names.size(), false);
    const std::vector<CString> result = GenerateAlternateNames(names, dirs);
    CheckFolder(names, dirs, result);
}

TEST(ShortNames, DeterministicForTheSameOrder)
{
    std::vector<std::string> names = {"Zeta file.txt", "alpha beta.doc", "Alpha Beta.doc", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"};
    const std::vector<bool> dirs(names.size(), false);
    EXPECT_EQ(GenerateAlternateNames(names, dirs), GenerateAlternateNames(names, dirs));
    EXPECT_TRUE(GenerateAlternateNames({}, {}).empty());
}

struct ValidCase {
    const char* name;
    bool directory;
    bool valid;
};

const ValidCase VALID_CASES[] = {
    {"a.txt", false, true},       {"A", false, true},           {"ABCDEFGH.IJK", false, true}, {"abcdefghi", false, false},
    {"abc.defg", false, false},   {"a.b.c", false, false},      {".txt", false, false},        {"a.", false, false},
    {"", false, false},           {"a b", false, false},        {"a+b", false, false},         {"~!#$%&'(", false, true},
    {")-@^_`{}.~", false, true}, {")-@^_`{}", false, true},    {"x.`{}", false, true},        {"sub", true, true},
    {"ABCDEFGH", true, true},     {"abcdefgh.ijk", true, false}, {"my.dir", true, true},       {"ab.cdef", true, false},
    {".", true, false},           {"..", true, false},          {"\xE6\x97\xA5", false, false}, {"a;1", false, false},
    {"a\xFF", false, false},      {"a[1]", false, false},       {"a,b", false, false},         {"a=b", false, false},
};

TEST(ShortNames, ValidShortNameRule)
{
    for (const ValidCase& c : VALID_CASES)
        EXPECT_EQ(IsValidShortName(c.name, c.directory), c.valid) << c.name << (c.directory ? " (folder)" : "");
}

}  // namespace
