// The command line's options: every option's parse, and the usage error of
// every value it refuses, word for word.
#include "app/cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/image_choices.h"
#include "writer/image_builder.h"
#include "core/volume_settings.h"
#include "udf/descriptor_tag.h"

namespace {

// Parses the arguments after the program's name; the usage error printed,
// if any, goes to *error.
bool Parse(const std::vector<std::string>& args, CommandOptions* opt, std::string* error)
{
    // The parser gets its arguments as main would, so the program's name takes the first place and
    // is counted in argc.
    std::vector<std::string> words{"zorvane"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must be complete before the loop and
    // must outlive the parse.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The C convention ends argv with a null pointer that argc does not count, hence words.size()
    // and not argv.size() in the call.
    argv.push_back(nullptr);
    // GoogleTest allows one capture of standard error at a time, so nothing may return between
    // this call and GetCapturedStderr.
    testing::internal::CaptureStderr();
    const bool parsed = ParseCommandOptions(int(words.size()), argv.data(), opt);
    *error = testing::internal::GetCapturedStderr();
    return parsed;
}

// The volume settings as the options of a run leave them.
std::unique_ptr<CVolumeSettings> Edited(const CommandOptions& opt)
{
    auto settings = std::make_unique<CVolumeSettings>();
    // The parser records volume options as functions instead of values. They are applied in the
    // order they were stored, so of two edits to one field the later wins: "--links=store --links
    // follow" ends with links not stored.
    for (const auto& edit : opt.volumeEdits)
        edit(*settings);
    return settings;
}

// Parts left out are zero, which is also how the parsed results look: a date without a time equals
// midnight, and a time alone is compared with Date(0, 0, 0, 23, 59, 58).
SYSTEMTIME Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    SYSTEMTIME when{};
    when.wYear = uint16_t(year);
    when.wMonth = uint16_t(month);
    when.wDay = uint16_t(day);
    when.wHour = uint16_t(hour);
    when.wMinute = uint16_t(minute);
    when.wSecond = uint16_t(second);
    return when;
}

// Compares the six fields that Date fills and no others, so a difference in the milliseconds or
// the day of the week would go unnoticed here.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// Gives each test a folder with a list file in it and removes the folder afterwards, also when an
// assertion has failed.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process use the same path one after another, which works
        // because TearDown removes it.
        m_dir = std::filesystem::temp_directory_path() / ("zorvane-options-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // The empty line must be skipped and the line with "=" must be kept whole. The stream is a
        // temporary, so the file is written and closed at the end of this statement, before a test
        // reads it.
        std::ofstream(m_dir / "lines.txt") << "first\n\nsecond=elsewhere\n";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(OptionsTest, EveryOptionSetsWhatItNames)
{
    const std::string lines = m_dir / "lines.txt";
    using Check = std::function<void(const CommandOptions&)>;
    // A check looks at the fields its row is about, not at the whole result.
    struct Case {
        std::vector<std::string> args;
        Check check;
    };
    // Rows with repeated options fix the rules for combining them. The same mode may be given
    // twice, help and version replace a mode already chosen, and excludes from options and from a
    // file land in one list in the order of the command line.
    const Case cases[] = {
        {{},
         [](auto& o) {
             // Joliet is also the kind without any option, so bKind is what tells the default from
             // an explicit "--kind joliet".
             EXPECT_EQ(o.nKind, FS_JOLIET);
             EXPECT_FALSE(o.bKind);
             EXPECT_EQ(o.nAction, CommandOptions::BUILD);
         }},
        {{"-k", "bridge"}, [](auto& o) { EXPECT_EQ(o.nKind, FS_UDF_BRIDGE); EXPECT_TRUE(o.bKind); }},
        {{"--kind=udf"}, [](auto& o) { EXPECT_EQ(o.nKind, FS_UDF); }},
        {{"-kudf250"}, [](auto& o) { EXPECT_EQ(o.nKind, FS_UDF250); }},
        {{"--kind", "joliet"}, [](auto& o) { EXPECT_EQ(o.nKind, FS_JOLIET); EXPECT_TRUE(o.bKind); }},
        {{"--joliet-long"}, [](auto& o) { EXPECT_TRUE(o.bJolietLong); EXPECT_FALSE(o.bJolietTruncate); }},
        {{"--joliet-truncate"}, [](auto& o) { EXPECT_TRUE(o.bJolietTruncate); }},
        {{"-l", "My Disc"}, [](auto& o) { EXPECT_EQ(o.strLabel, "My Disc"); EXPECT_TRUE(o.bLabel); }},
        {{"--label="}, [](auto& o) { EXPECT_EQ(o.strLabel, ""); EXPECT_TRUE(o.bLabel); }},
        {{"-d", "2024-02-29"}, [](auto& o) { EXPECT_TRUE(o.bDate); EXPECT_TRUE(SameTime(o.date, Date(2024, 2, 29))); }},
        {{"--time=23:59:58"},
         [](auto& o) { EXPECT_TRUE(o.bTime); EXPECT_TRUE(SameTime(o.time, Date(0, 0, 0, 23, 59, 58))); }},
        {{"-s"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::SIZE); }},
        {{"--size", "-s"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::SIZE); }},
        {{"--print-size"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::PRINT_SIZE); }},
        {{"-m"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::MAP); }},
        {{"--verify"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::VERIFY); }},
        {{"--list"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::LIST); }},
        {{"--media=bd25"}, [](auto& o) { ASSERT_NE(o.pMedia, nullptr); EXPECT_STREQ(o.pMedia->pszName, "bd25"); }},
        {{"-q"}, [](auto& o) { EXPECT_TRUE(o.bQuiet); }},
        {{"--verify-after"}, [](auto& o) { EXPECT_TRUE(o.bVerifyAfter); }},
        {{"--implant-md5"}, [](auto& o) { EXPECT_TRUE(o.bImplantMd5); }},
        {{"-v"}, [](auto& o) { EXPECT_TRUE(o.bVerbose); }},
        {{"--verb"}, [](auto& o) { EXPECT_TRUE(o.bVerbose); }},  // a long name may be shortened
        {{"--strict"}, [](auto& o) { EXPECT_TRUE(o.bStrict); }},
        {{"-x", "*.tmp", "--exclude=a/b", "--exclude-from", lines},
         [](auto& o) { EXPECT_EQ(o.excludes, (std::vector<CString>{"*.tmp", "a/b", "first", "second=elsewhere"})); }},
        {{"--path-list=" + lines},
         [](auto& o) {
             EXPECT_TRUE(o.bPathList);
             // The file has three lines, but the empty one in the middle does not become an entry.
             EXPECT_EQ(o.pathList, (std::vector<CString>{"first", "second=elsewhere"}));
         }},
        {{"-c", "other.ini"}, [](auto& o) { EXPECT_EQ(o.strConfig, "other.ini"); }},
        {{"-R"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_nRockRidge, ROCK_RIDGE_AS_FOUND); }},
        {{"-R", "--rational-rock"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_nRockRidge, ROCK_RIDGE_RATIONAL); }},
        {{"--links=store"}, [](auto& o) { EXPECT_TRUE(Edited(o)->m_bStoreLinks); }},
        {{"--links=store", "--links", "follow"}, [](auto& o) { EXPECT_FALSE(Edited(o)->m_bStoreLinks); }},
        {{"--system-id=LINUX"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strSystemId, "LINUX"); }},
        {{"--volume-set=" + std::string(56, 'v')},
         [](auto& o) { EXPECT_EQ(Edited(o)->m_strVolumeSet, std::string(56, 'v')); }},
        {{"--volume-set-size=65535"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_nVolumeSetSize, 65535); }},
        {{"--volume-sequence=0"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_nVolumeSequence, 0); }},
        {{"-p", "Pub"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strPublisher, "Pub"); }},
        {{"--preparer=" + std::string(64, 'p')},
         [](auto& o) { EXPECT_EQ(Edited(o)->m_strPreparer, std::string(64, 'p')); }},
        {{"-A", "App"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strApplication, "App"); }},
        {{"--copyright-file=COPY.TXT"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strCopyrightFile, "COPY.TXT"); }},
        {{"--abstract-file=ABS.TXT"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strAbstractFile, "ABS.TXT"); }},
        {{"--bibliographic-file=BIB.TXT"}, [](auto& o) { EXPECT_EQ(Edited(o)->m_strBibliographicFile, "BIB.TXT"); }},
        {{"--modification-date=2020-01-02 03:04:05"},
         [](auto& o) { EXPECT_TRUE(SameTime(Edited(o)->m_modificationTime, Date(2020, 1, 2, 3, 4, 5))); }},
        {{"--expiration-date=2030-12-31T23:59:59"},
         [](auto& o) { EXPECT_TRUE(SameTime(Edited(o)->m_expirationTime, Date(2030, 12, 31, 23, 59, 59))); }},
        {{"--effective-date=2021-06-07", "--effective-date=none"},
         [](auto& o) { EXPECT_TRUE(SameTime(Edited(o)->m_effectiveTime, SYSTEMTIME{})); }},
        {{"--udf-implementation=" + std::string(UDF_IMPL_NAME_MAX, 'u')},
         [](auto& o) { EXPECT_EQ(Edited(o)->m_strUdfImplId, std::string(UDF_IMPL_NAME_MAX, 'u')); }},
        {{"-s", "-h", "-V"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::HELP); }},
        {{"--map", "--version"}, [](auto& o) { EXPECT_EQ(o.nAction, CommandOptions::VERSION); }},
        {{"src", "-q", "--", "-image.iso"},
         [](auto& o) { EXPECT_TRUE(o.bQuiet); EXPECT_EQ(o.operands, (std::vector<CString>{"src", "-image.iso"})); }},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        SCOPED_TRACE("zorvane" + shown);
        // A new object for each row, so that no flag or stored edit carries over from the row
        // before.
        CommandOptions opt;
        std::string error;
        // Stops the test here, because the check would otherwise judge options from a parse that
        // broke off.
        ASSERT_TRUE(Parse(c.args, &opt, &error));
        EXPECT_EQ(error, "");
        c.check(opt);
    }
}

TEST_F(OptionsTest, RefusedValuesAreBadUsageWithTheirOwnText)
{
    // SetUp creates lines.txt alone, so this path cannot be read.
    const std::string missing = m_dir / "missing.txt";
    // Used to tell the two ways of counting apart. Behind 20 letters it makes 23 bytes but 21
    // UTF-16 units, so --udf-implementation with its limit of 22 refuses it by bytes.
    const std::string u16 = "\xe3\x81\x82";  // one UTF-16 unit in three bytes
    // The problem is the part between the program's name and the hint about --help, which the loop
    // adds.
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // Limits are tried one step outside, next to rows of the other test that stand on the limit:
    // 57 characters against 56, 65 against 64, 65536 against 65535. The dates do the same:
    // 2023-02-29 fails where the leap day 2024-02-29 passes. A flag that is given a value, as in
    // "--quiet=yes", is reported as an unknown option, and the message leaves out the value.
    const Case cases[] = {
        {{"-k", "iso"}, "unknown kind 'iso' (joliet, bridge, udf or udf250)"},
        {{"--date=2023-02-29"}, "--date needs a date YYYY-MM-DD"},
        {{"-d", "2023-1-01"}, "--date needs a date YYYY-MM-DD"},
        {{"--time=24:00:00"}, "--time needs a time HH:MM:SS"},
        {{"-s", "--map"}, "--size, --print-size, --map, --verify and --list exclude each other"},
        {{"--verify", "--list"}, "--size, --print-size, --map, --verify and --list exclude each other"},
        {{"--print-size", "--size"}, "--size, --print-size, --map, --verify and --list exclude each other"},
        {{"--media=dvd6"}, "--media: unknown disc 'dvd6' (cd650, cd700, dvd5, dvd9, bd25, bd50, bd100, bd128)"},
        {{"--path-list", missing}, "--path-list: cannot read '" + missing + "'"},
        {{"--exclude-from=" + missing}, "--exclude-from: cannot read '" + missing + "'"},
        {{"--volume-set=" + std::string(57, 'v')}, "--volume-set: at most 56 characters"},
        {{"--publisher=" + std::string(65, 'p')}, "--publisher: at most 64 characters"},
        {{"--preparer=" + std::string(65, 'p')}, "--preparer: at most 64 characters"},
        {{"-A", std::string(65, 'a')}, "--application: at most 64 characters"},
        {{"--volume-set-size=65536"}, "--volume-set-size needs a number from 0 to 65535"},
        {{"--volume-sequence=-1"}, "--volume-sequence needs a number from 0 to 65535"},
        {{"--modification-date=2024-13-01"}, "--modification-date needs YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or none"},
        {{"--expiration-date=2024-01-01 25:00:00"}, "--expiration-date needs YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or none"},
        {{"--effective-date=soon"}, "--effective-date needs YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or none"},
        {{"--udf-implementation=" + std::string(UDF_IMPL_NAME_MAX - 2, 'u') + u16},
         "--udf-implementation: at most 22 bytes"},
        {{"--links=copy"}, "unknown --links 'copy' (follow or store)"},
        {{"-k"}, "option '-k' needs a value"},
        {{"--label"}, "option '--label' needs a value"},
        {{"--nosuch=1"}, "unknown option '--nosuch'"},
        {{"-Z"}, "unknown option '-Z'"},
        {{"--quiet=yes"}, "unknown option '--quiet'"},
        {{"--ver"}, "unknown option '--ver'"},  // --verbose, --verify, --verify-after, --version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CommandOptions opt;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &opt, &error));
        // The captured text is compared as a whole, so a second message or a missing hint fails
        // too.
        EXPECT_EQ(error, "zorvane: " + c.problem + "\nTry 'zorvane --help' for more information.\n");
    }
    // A Japanese text counts in UTF-16 units, not bytes: 64 of them are taken.
    CommandOptions opt;
    // Declared again because the ones in the loop ended with it.
    std::string error;
    std::string publisher;
    // After 64 rounds the text has 192 bytes but 64 units. A limit counted in bytes would refuse
    // it, since 65 plain letters are already too many.
    for (int i = 0; i < DESCRIPTOR_TEXT_MAX_CHARS; ++i)
        publisher += u16;
    EXPECT_TRUE(Parse({"--publisher=" + publisher}, &opt, &error)) << error;
}

}  // namespace
