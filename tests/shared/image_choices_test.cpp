// The rules of the user's choices that the dialog and the command line
// share: thousands separators and the size line, the image extension and
// folder, the label a folder gives, the INI path and title of the program.
#include "app/shared/image_choices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/string_table.h"
#include "support/fixture_tree.h"

using testsupport::Repeat;

TEST(ThousandsSeparators, EveryThirdDigitFromTheRight)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},           {"1", "1"},           {"123", "123"},          {"999", "999"},
        {"1000", "1,000"},  {"123456", "123,456"}, {"1234567", "1,234,567"}, {"12345678901", "12,345,678,901"},
    };
    for (const Case& c : cases) {
        CString s = c.in;
        AddThousandsSeparators(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    EXPECT_EQ(FormatWithSeparators(734003200), "734,003,200");
}

TEST(SizeLine, FormOfTheText)
{
    CString format = LoadText(IDS_SIZE);
    char line[256];
    std::snprintf(line, sizeof line, format.c_str(), FormatWithSeparators(1234).c_str(),
                  FormatWithSeparators(1234ull * 2048).c_str());
    EXPECT_STREQ(line, "作成されるイメージファイルの大きさ : 1,234 Sectors  2,527,232 BYTE");
}

TEST(ImageExtension, KnownExtensionsInAnyCaseAreKept)
{
    struct Case {
        const char* path;
        bool keep;
    } cases[] = {
        {"/out/disc.iso", true},      {"/out/disc.ISO", true},  {"/out/disc.Img", true},
        {"/out/disc.bin", true},      {"/out/disc.mdf", true},  {"/out/disc.iso2", false},
        {"/out/disc", false},         {"/out.old/disc", false}, {"/out/disc.nrg", false},
        {"", false},                  {"/out/disc.", false},    {"/out.iso/disc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasImageExtension(c.path), c.keep) << c.path;
    EXPECT_EQ(FolderPartOf("/out/new/disc.iso"), "/out/new/");
    EXPECT_EQ(FolderPartOf("disc.iso"), "");
}

TEST(Label, FirstFifteenCharactersOfTheTitle)
{
    struct Case {
        std::string name;
        std::string label;
    } cases[] = {
        {"Photos.2004", "Photos"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {Repeat("写", 20), Repeat("写", 15)},
        {"a.b.c", "a.b"},
        {".hidden", ""},
        // A character above U+FFFF takes two 16-bit units: it is kept whole
        // when both fit, left out when only one would.
        {"abcdefghijklm😀xyz", "abcdefghijklm😀"},
        {"abcdefghijklmn😀xyz", "abcdefghijklmn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelFromName(c.name), c.label) << c.name;
}

TEST(IniPath, ExtensionOfTheFileNameIsReplacedOrAppended)
{
    struct Case {
        const char* module;
        const char* ini;
    } cases[] = {
        {"/usr/bin/zorvane", "/usr/bin/zorvane.INI"},
        {"/opt/tools/maker.exe", "/opt/tools/maker.INI"},
        {"/opt/x.d/zorvane", "/opt/x.d/zorvane.INI"},  // a "." of a folder is no extension
        {"/opt/x.d/maker.bin", "/opt/x.d/maker.INI"},
        {"/opt/a.b.c", "/opt/a.b.INI"},
        {"/opt/.hidden", "/opt/.INI"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniPathFromModulePath(c.module), c.ini) << c.module;
    EXPECT_EQ(AppTitleFromModulePath("/opt/x.d/zorvane"), "zorvane");
    EXPECT_EQ(AppTitleFromModulePath("/opt/tools/maker.exe"), "maker");
}

// The end of a run names what the scan left out: the count, the first
// entries a line each, "..." for the rest; nothing when nothing was left out.
TEST(ImageChoices, LeftOutSummaryCountsAndNamesTheFirstEntries)
{
    const TextLanguage before = GetTextLanguage();
    SetTextLanguage(TEXT_ENGLISH);
    EXPECT_EQ(LeftOutSummary({}, END_BOX_LEFT_OUT_NAMES), "");
    const std::vector<LeftOutEntry> two = {{"/src/pipe", LEFT_OUT_FIFO}, {"/src/dead", LEFT_OUT_DANGLING_LINK}};
    EXPECT_EQ(LeftOutSummary(two, 10), "2 entries were left out.\n/src/pipe: left out: a FIFO\n"
                                       "/src/dead: left out: a link whose target does not exist");
    EXPECT_EQ(LeftOutSummary(two, 1), "2 entries were left out.\n/src/pipe: left out: a FIFO\n...");
    SetTextLanguage(TEXT_JAPANESE);
    EXPECT_EQ(LeftOutSummary(two, 1), "2 個の項目を収録しませんでした。\n/src/pipe: 収録しません: FIFO（名前付きパイプ）です\n...");
    SetTextLanguage(before);
}

TEST(MediaFit, SmallestDiscInBothLanguagesAroundTheBoundaries)
{
    struct Case {
        uint64_t sectors;
        const char* english;
        const char* japanese;
    } cases[] = {
        {28, "fits on CD 650 MB or larger", "CD 650 MB 以上のディスクに収まります"},
        {333000, "fits on CD 650 MB or larger", "CD 650 MB 以上のディスクに収まります"},
        {333001, "fits on CD 700 MB or larger", "CD 700 MB 以上のディスクに収まります"},
        {2295105, "fits on DVD-9 8.5 GB or larger", "DVD-9 8.5 GB 以上のディスクに収まります"},
        {62500864, "fits on BD 128 GB", "BD 128 GB に収まります"},
        {62500865, "too large for any disc (over BD 128 GB)", "どのディスクにも収まりません（BD 128 GB を超えます）"},
    };
    for (const Case& c : cases) {
        SetTextLanguage(TEXT_ENGLISH);
        EXPECT_EQ(MediaFitText(c.sectors), c.english);
        SetTextLanguage(TEXT_JAPANESE);
        EXPECT_EQ(MediaFitText(c.sectors), c.japanese);
    }
}

TEST(MediaFit, OneLineForEachDiscWithWhatIsToSpareOrMissing)
{
    SetTextLanguage(TEXT_ENGLISH);
    const std::vector<CString> lines = MediaFitLines(360001);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "CD 650 MB (333,000 sectors): too small by 27,001 sectors");
    EXPECT_EQ(lines[1], "CD 700 MB (360,000 sectors): too small by 1 sector");
    EXPECT_EQ(lines[2], "DVD-5 4.7 GB (2,295,104 sectors): fits, 1,935,103 sectors to spare");
    EXPECT_EQ(lines[7], "BD 128 GB (62,500,864 sectors): fits, 62,140,863 sectors to spare");
    SetTextLanguage(TEXT_JAPANESE);
    EXPECT_EQ(MediaFitLines(360000)[1], "CD 700 MB（360,000 セクタ）: 収まります（残り 0 セクタ）");
    EXPECT_EQ(MediaFitLines(360001)[1], "CD 700 MB（360,000 セクタ）: 1 セクタ足りません");
}

TEST(LeftOutCount, OneEntryIsSingular)
{
    SetTextLanguage(TEXT_ENGLISH);
    EXPECT_EQ(LeftOutCountText(1), "1 entry was left out.");
    EXPECT_EQ(LeftOutCountText(1234), "1,234 entries were left out.");
    SetTextLanguage(TEXT_JAPANESE);
    EXPECT_EQ(LeftOutCountText(1), "1 個の項目を収録しませんでした。");
    EXPECT_EQ(LeftOutCountText(2), "2 個の項目を収録しませんでした。");
}
