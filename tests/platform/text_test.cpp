#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace {

using testsupport::ScopedEnv;

struct Ucs2Case {
    const char* label;
    std::string input;
    std::u16string expected;
};

constexpr char16_t R = 0xFFFD;

const Ucs2Case UCS2_CASES[] = {
    {"empty", "", u""},
    {"ascii", "a.txt", u"a.txt"},
    {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
    {"halfwidth katakana", "\xEF\xBD\xB2", u"\uFF72"},
    {"last BMP", "\xEF\xBF\xBF", u"\uFFFF"},
    {"four-byte", "a\xF0\x9F\x98\x80z", std::u16string{u'a', 0xD83D, 0xDE00, u'z'}},
    {"highest scalar", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
    {"lowest above BMP", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
    {"stray continuation", "\x80", std::u16string{R}},
    {"invalid lead", "\xFF\xFE", std::u16string{R, R}},
    {"truncated three-byte", "\xE3\x81", std::u16string{R, R}},
    {"truncated then ascii", "\xE3\x81" "a", std::u16string{R, R, u'a'}},
    {"truncated four-byte", "\xF0\x9F\x98", std::u16string{R, R, R}},
    {"overlong slash", "\xC0\xAF", std::u16string{R, R}},
    {"overlong three-byte", "\xE0\x80\xAF", std::u16string{R, R, R}},
    {"encoded surrogate", "\xED\xA0\x80", std::u16string{R, R, R}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::u16string{R, R, R, R}},
    {"latin-1 byte in ascii", "caf\xE9.txt", std::u16string{u'c', u'a', u'f', R, u'.', u't', u'x', u't'}},
    {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

TEST(TextConversion, Utf16UnitsAndOneReplacementPerInvalidByte)
{
    for (const Ucs2Case& c : UCS2_CASES) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(MultiByteToUtf16(c.input), c.expected);
        EXPECT_EQ(CountUtf16Units(c.input), int(c.expected.size()));
    }
}

TEST(TextConversion, DistinctCharactersAboveBmpStayDistinct)
{
    // Two emoji that differ only in their last byte must not become one
    // name: each keeps its own surrogate pair.
    EXPECT_EQ(MultiByteToUtf16("a\xF0\x9F\x98\x80.txt"), u"a\U0001F600.txt");
    EXPECT_EQ(MultiByteToUtf16("a\xF0\x9F\x98\x81.txt"), u"a\U0001F601.txt");
    EXPECT_EQ(CountUtf16Units("\xF0\x9F\x98\x80\xF0\xA0\x80\x8B\xF0\x9F\x8E\x89"), 6);
}

TEST(TextConversion, OneCharacter)
{
    EXPECT_TRUE(IsOneCharacter("a"));
    EXPECT_TRUE(IsOneCharacter("\xE6\x97\xA5"));
    EXPECT_TRUE(IsOneCharacter("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsOneCharacter(""));
    EXPECT_FALSE(IsOneCharacter("ab"));
    EXPECT_FALSE(IsOneCharacter("\xF0\xE3\x81\x82"));  // a stray lead before a whole character
    EXPECT_FALSE(IsOneCharacter("\xE6\x97"));
    EXPECT_FALSE(IsOneCharacter("\xC0\xAF"));
}

TEST(TextConversion, RandomBytesNeverOverrunAndCountsAgree)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string s(rng() % 24, '\0');
        for (char& ch : s)
            ch = char(rng() % 2 ? 0x80 + rng() % 0x80 : rng() % 0x80);
        const std::u16string u = MultiByteToUtf16(s);
        ASSERT_EQ(int(u.size()), CountUtf16Units(s));
        ASSERT_LE(u.size(), s.size());
    }
}

// Each test of collation sets the locale variables itself and resets the
// collator before and after, so tests do not depend on the CI environment.
class Collation : public ::testing::Test {
protected:
    void TearDown() override { ResetCollator(); }
};

struct LocaleSetting {
    const char* lcAll;
    const char* lcCollate;
    const char* lang;
};

const LocaleSetting LOCALES[] = {
    {nullptr, nullptr, nullptr},
    {"C", nullptr, nullptr},
    {"POSIX", nullptr, nullptr},
    {nullptr, nullptr, "C.UTF-8"},
    {nullptr, nullptr, "ja_JP.UTF-8"},
    {nullptr, nullptr, "en_US.UTF-8"},
    {nullptr, "de_DE.UTF-8", "C"},
    {"", "", "sv_SE.UTF-8"},
    {"ja_JP.UTF-8", "C", "C"},
    {nullptr, nullptr, "xx_YY.UTF-8"},  // unknown: falls back, still linguistic
};

std::string Describe(const LocaleSetting& l)
{
    auto v = [](const char* p) { return p ? std::string(p) : std::string("(unset)"); };
    return "LC_ALL=" + v(l.lcAll) + " LC_COLLATE=" + v(l.lcCollate) + " LANG=" + v(l.lang);
}

std::vector<std::string> SortByCollatePaths(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return CollatePaths(a, b) < 0; });
    return v;
}

std::vector<std::string> SortByKeys(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return CollationKey(a) < CollationKey(b); });
    return v;
}

// Paths that make the comparison hard: case pairs, canonically equivalent
// spellings (precomposed and decomposed e-acute), ignorable characters,
// invalid bytes, characters above U+FFFF, prefixes.
const std::vector<std::string> HARD_PATHS = {
    "/r/a.txt", "/r/A.txt", "/r/B", "/r/b", "/r/c.txt", "/r/\xC3\xA9", "/r/e\xCC\x81", "/r/a\x01", "/r/a",
    "/r/\xFF", "/r/\xFE", "/r/\xEF\xBF\xBD", "/r/\xF0\x9F\x98\x80", "/r/\xF0\x9F\x98\x81", "/r/\xE3\x81\x82",
    "/r/\xE3\x82\xA2", "/r/\xEF\xBD\xB1", "/r/a b", "/r/a_b", "/r/a-b", "/r/ab", "/r/Program Files",
    "/r/Program Data", "/r/ProgramX", "/r/10", "/r/9", "/r", "/r/a/b", "/r/a.txt/x",
};

TEST_F(Collation, WorkedExampleHoldsInEveryEnvironment)
{
    for (const LocaleSetting& l : LOCALES) {
        SCOPED_TRACE(Describe(l));
        ScopedEnv a("LC_ALL", l.lcAll), b("LC_COLLATE", l.lcCollate), c("LANG", l.lang);
        ResetCollator();
        const std::vector<std::string> expected = {"/src/a.txt", "/src/B", "/src/c.txt"};
        EXPECT_EQ(SortByCollatePaths({"/src/c.txt", "/src/B", "/src/a.txt"}), expected);
        EXPECT_EQ(SortByKeys({"/src/B", "/src/c.txt", "/src/a.txt"}), expected);
        EXPECT_LT(CollatePaths("/src/a.txt", "/src/B"), 0);
        EXPECT_GT(CollatePaths("/src/c.txt", "/src/B"), 0);
    }
}

TEST_F(Collation, TotalOrderConsistentWithKeysInEveryEnvironment)
{
    for (const LocaleSetting& l : LOCALES) {
        SCOPED_TRACE(Describe(l));
        ScopedEnv a("LC_ALL", l.lcAll), b("LC_COLLATE", l.lcCollate), c("LANG", l.lang);
        ResetCollator();
        for (const std::string& x : HARD_PATHS) {
            EXPECT_EQ(CollatePaths(x, x), 0);
            for (const std::string& y : HARD_PATHS) {
                if (x == y)
                    continue;
                const int r = CollatePaths(x, y);
                ASSERT_NE(r, 0) << x << " vs " << y;
                ASSERT_EQ(r, -CollatePaths(y, x)) << x << " vs " << y;
                const std::string kx = CollationKey(x), ky = CollationKey(y);
                ASSERT_EQ(r < 0, kx < ky) << x << " vs " << y;
            }
        }
        // Transitivity: a sort by comparisons and one by keys agree, and
        // any starting order gives the same result.
        std::vector<std::string> shuffled = HARD_PATHS;
        std::mt19937 rng(7);
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const auto byCompare = SortByCollatePaths(HARD_PATHS);
        EXPECT_EQ(SortByCollatePaths(shuffled), byCompare);
        EXPECT_EQ(SortByKeys(shuffled), byCompare);
        for (size_t i = 1; i < byCompare.size(); ++i)
            EXPECT_LT(CollatePaths(byCompare[i - 1], byCompare[i]), 0);
    }
}

// Names that make a folder's order hard: accents (precomposed and
// decomposed, which collate equal), case, punctuation, digits, CJK,
// characters above U+FFFF, invalid bytes, ignorable characters, prefixes.
const std::vector<std::string> HARD_NAMES = {
    "a", "A", "a.txt", "A.txt", "a b", "a_b", "a-b", "ab", "a\x01", "\xC3\xA9", "e\xCC\x81", "e", "E", "\xC3\x89",
    "cote", "cot\xC3\xA9", "c\xC3\xB4te", "c\xC3\xB4t\xC3\xA9", "\xCC\x81" "e", "\xFF", "\xFE", "a\xFF", "\xEF\xBF\xBD",
    "\xF0\x9F\x98\x80", "\xE3\x81\x82", "\xE3\x82\xA2", "\xEF\xBD\xB1", "\xE3\x83\xBC", "\xE3\x81\x82\xE3\x83\xBC",
    "\xE6\x97\xA5", "10", "9", "1.2", "\xE0\xB9\x80\xE0\xB8\x81", "\xC3\xA5", "z", "ch", "\xE2\x80\x8B" "a", "\xE3", "~1",
};

// Locales beyond LOCALES whose collation has options of their own: accents
// compared from the end (French-Canadian), punctuation ignored (Thai),
// contractions (Czech "ch").
const LocaleSetting MORE_LOCALES[] = {
    {nullptr, nullptr, "fr_CA.UTF-8"},
    {nullptr, nullptr, "th_TH.UTF-8"},
    {nullptr, nullptr, "cs_CZ.UTF-8"},
};

// Entries of one folder may be ordered by their names wherever the collator
// says so: the order is then that of the full paths, under any folder
// (accented, decomposed, not UTF-8, the root), also for a name that begins
// with a combining mark (ignored after a "/" where punctuation is).
TEST_F(Collation, NamesOfOneFolderOrderAsTheirPaths)
{
    std::vector<LocaleSetting> locales(std::begin(LOCALES), std::end(LOCALES));
    locales.insert(locales.end(), std::begin(MORE_LOCALES), std::end(MORE_LOCALES));
    const std::vector<std::string> folders = {"/r", "", "/r/\xC3\xA9", "/r/e\xCC\x81", "/r/\xFF", "/r/\xE3", "/r/ch", "/r/a "};
    for (const LocaleSetting& l : locales) {
        SCOPED_TRACE(Describe(l));
        ScopedEnv a("LC_ALL", l.lcAll), b("LC_COLLATE", l.lcCollate), c("LANG", l.lang);
        ResetCollator();
        if (l.lang && std::string(l.lang) == "fr_CA.UTF-8") {
            EXPECT_FALSE(NamesCollateLikeTheirPaths());
        }
        if (!NamesCollateLikeTheirPaths())
            continue;
        for (const std::string& folder : folders)
            for (const std::string& x : HARD_NAMES)
                for (const std::string& y : HARD_NAMES) {
                    const int byName = CollateEntryNames(x, y);
                    const int byPath = CollatePaths(folder + "/" + x, folder + "/" + y);
                    ASSERT_EQ(byName, byPath) << folder << " | " << x << " vs " << y;
                    std::string kx, ky;
                    AppendEntryCollationKey(x, &kx);
                    AppendEntryCollationKey(y, &ky);
                    ASSERT_EQ(byName < 0, kx < ky) << x << " vs " << y;
                }
    }
}

TEST_F(Collation, LinguisticNotByteOrder)
{
    ScopedEnv a("LC_ALL", nullptr), b("LC_COLLATE", nullptr), c("LANG", nullptr);
    ResetCollator();
    // Byte order would put every capital first.
    EXPECT_LT(CollatePaths("/x/apple", "/x/Banana"), 0);
    // Case-sensitive: equal letters in different case are distinct, lower
    // case first as in the root collation.
    EXPECT_LT(CollatePaths("/x/a", "/x/A"), 0);
    // Accents are secondary differences: "e-acute" sorts with "e", before "f".
    EXPECT_LT(CollatePaths("/x/\xC3\xA9", "/x/f"), 0);
    EXPECT_GT(CollatePaths("/x/\xC3\xA9", "/x/e"), 0);
}

TEST_F(Collation, LocaleIsTakenFromTheFirstNonEmptyVariable)
{
    // Swedish sorts a-ring after z; the root collation sorts it with a.
    const std::string aRing = "/x/\xC3\xA5", z = "/x/z";
    {
        ScopedEnv a("LC_ALL", nullptr), b("LC_COLLATE", nullptr), c("LANG", "sv_SE.UTF-8");
        ResetCollator();
        EXPECT_GT(CollatePaths(aRing, z), 0);
    }
    {
        ScopedEnv a("LC_ALL", "C"), b("LC_COLLATE", nullptr), c("LANG", "sv_SE.UTF-8");
        ResetCollator();
        EXPECT_LT(CollatePaths(aRing, z), 0);
    }
    {
        ScopedEnv a("LC_ALL", ""), b("LC_COLLATE", "sv_SE"), c("LANG", "C");
        ResetCollator();
        EXPECT_GT(CollatePaths(aRing, z), 0);
    }
    {
        ScopedEnv a("LC_ALL", nullptr), b("LC_COLLATE", nullptr), c("LANG", nullptr);
        ResetCollator();
        EXPECT_LT(CollatePaths(aRing, z), 0);
    }
}

TEST_F(Collation, TwoThreadsSortAlike)
{
    ScopedEnv a("LC_ALL", nullptr), b("LC_COLLATE", nullptr), c("LANG", "ja_JP.UTF-8");
    ResetCollator();
    std::vector<std::string> paths;
    std::mt19937 rng(99);
    const char* pieces[] = {"a", "B", "\xE3\x81\x82", "\xE3\x82\xA2", "\xE6\x97\xA5", "_", " ", ".", "1", "\xC3\xA9"};
    for (int i = 0; i < 3000; ++i) {
        std::string p = "/src/";
        for (int k = 0; k < 6; ++k)
            p += pieces[rng() % 10];
        paths.push_back(p);
    }
    const auto expected = SortByCollatePaths(paths);
    std::vector<std::string> r1, r2;
    std::thread t1([&] { r1 = SortByCollatePaths(paths); });
    std::thread t2([&] { r2 = SortByKeys(paths); });
    t1.join();
    t2.join();
    EXPECT_EQ(r1, expected);
    EXPECT_EQ(r2, expected);
}

struct NoCaseCase {
    const char* a;
    const char* b;
    bool equal;
};

const NoCaseCase NO_CASE_CASES[] = {
    {"thumbs.db", "Thumbs.db", true},
    {"thumbs.db", "THUMBS.DB", true},
    {"a.txt", " a.txt", false},
    {"a.txt", "a.txt ", false},
    {"", "", true},
    {"a", "", false},
    {"\xC3\xA9", "\xC3\x89", true},                          // e-acute, E-acute
    {"Stra\xC3\x9F" "e", "STRASSE", true},                   // full folding: sharp s = ss
    {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", true},  // Greek final sigma
    {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},                  // full-width A, a
    {"\xE3\x81\x82", "\xE3\x82\xA2", false},                 // hiragana a is not katakana a
    {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", true},
    {"\xFF", "\xFF", true},                                  // not UTF-8: bytes
    {"\xFF" "abc", "\xFF" "ABC", true},
    {"\xFF", "\xFE", false},
    {"\xE3\x81", "\xE3\x81\x82", false},
    {"K", "\xE2\x84\xAA", true},                              // Kelvin sign folds to k
};

TEST(TextNoCase, FullCaseFoldingAndByteFallback)
{
    for (const NoCaseCase& c : NO_CASE_CASES) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
    }
}

}  // namespace

namespace {

TEST(TerminalText, ControlCharactersAndInvalidBytesAreEscaped)
{
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"日本語 😀", "日本語 😀"},
        {"back\\slash", "back\\slash"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "1m", "csi\\u009b1m"},
        {"next line\xc2\x85", "next line\\u0085"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe6\x97", "cut\\xe6\\x97"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
}

}  // namespace

namespace {

TEST(DoubleByteText, WidthAsADoubleByteCodePageCounts)
{
    struct Case {
        std::string text;
        int width;
    } cases[] = {
        {"", 0},
        {"CDROM", 5},
        {"出版社", 6},
        {"ｱｲｳ", 3},                  // half-width katakana, one byte each
        {"ﾟ", 1},                    // U+FF9F, the last of them
        {"｠", 2},                    // U+FF60, just before them
        {"ａ", 2},                    // full-width letters are double-byte
        {"é", 2},
        {"😀", 2},
        {"a\xff", 3},                // a byte that is not UTF-8 counts 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleByteWidth(c.text), c.width) << c.text;
}

TEST(DoubleByteText, WholeCharacterPrefix)
{
    EXPECT_EQ(WholeCharacterPrefix("abc", 2), 2u);
    EXPECT_EQ(WholeCharacterPrefix("日本", 5), 3u);
    EXPECT_EQ(WholeCharacterPrefix("日本", 6), 6u);
    EXPECT_EQ(WholeCharacterPrefix("a😀", 4), 1u);
    EXPECT_EQ(WholeCharacterPrefix("a\xff\xfe", 2), 2u);
    EXPECT_EQ(WholeCharacterPrefix("", 9), 0u);
}

struct FormatCase {
    const char* label;
    std::string format;
    std::vector<std::string> args;
    std::string expected;
};

const FormatCase FORMAT_CASES[] = {
    {"%s in order", "%s Sectors  %s BYTE", {"1,234", "5"}, "1,234 Sectors  5 BYTE"},
    {"numbered", "from %1 to %2", {"-5", "9"}, "from -5 to 9"},
    {"numbered out of order, twice", "%2 %1 %2", {"a", "b"}, "b a b"},
    {"percent sign", "100%% of %s", {"x"}, "100% of x"},
    {"placeholder without argument kept", "%s and %s, %3", {"one"}, "one and %s, %3"},
    {"argument not read as format", "%s\nnot found", {"/tmp/%s%1%%"}, "/tmp/%s%1%%\nnot found"},
    {"lone percent at the end", "50%", {}, "50%"},
};

TEST(FormatText, Table)
{
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(c.label);
        std::string out;
        switch (c.args.size()) {
        case 0: out = FormatText(c.format, {}); break;
        case 1: out = FormatText(c.format, {c.args[0]}); break;
        default: out = FormatText(c.format, {c.args[0], c.args[1]}); break;
        }
        EXPECT_EQ(out, c.expected);
    }
}

TEST(AsciiCase, OnlyAsciiLettersChange)
{
    EXPECT_EQ(AsciiLowerText("Image.ISO \xC3\x89"), "image.iso \xC3\x89");
    EXPECT_EQ(AsciiUpperText("thumbs.db_@"), "THUMBS.DB_@");
    EXPECT_TRUE(EqualsAsciiNoCase("VolumeInfo", "volumeinfo"));
    EXPECT_FALSE(EqualsAsciiNoCase("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(EqualsAsciiNoCase("ab", "abc"));
}

}  // namespace
