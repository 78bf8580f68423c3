// What the environment gives the command line: the language of its texts,
// the folder of its settings, SOURCE_DATE_EPOCH, and the volume information
// options of one run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "core/message_list.h"
#include "platform/string_table.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

// ECMA-119 8.4: fields of the primary volume descriptor.
constexpr size_t PVD_SYSTEM_IDENTIFIER = 8;
constexpr size_t PVD_VOLUME_SET_SIZE = 120;
constexpr size_t PVD_VOLUME_SEQUENCE_NUMBER = 124;
constexpr size_t PVD_VOLUME_SET_IDENTIFIER = 190;
constexpr size_t PVD_PUBLISHER_IDENTIFIER = 318;
constexpr size_t PVD_DATA_PREPARER_IDENTIFIER = 446;
constexpr size_t PVD_APPLICATION_IDENTIFIER = 574;
constexpr size_t PVD_COPYRIGHT_FILE_IDENTIFIER = 702;
constexpr size_t PVD_ABSTRACT_FILE_IDENTIFIER = 739;
constexpr size_t PVD_BIBLIOGRAPHIC_FILE_IDENTIFIER = 776;
constexpr size_t PVD_CREATION_DATE = 813;
constexpr size_t PVD_MODIFICATION_DATE = 830;
constexpr size_t PVD_EXPIRATION_DATE = 847;
constexpr size_t PVD_EFFECTIVE_DATE = 864;

bool HasNonAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

std::string Padded(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

// The text of an id in English (the tests run in Japanese).
std::string English(int id)
{
    SetTextLanguage(TEXT_ENGLISH);
    const std::string text = LoadText(id);
    SetTextLanguage(TEXT_JAPANESE);
    return text;
}

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTextLanguage(TEXT_JAPANESE);
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakePatternFile(m_dir / "src/sub/b.bin", 5000, 2);
    }
    std::string Sector(const std::string& image, size_t n) { return ReadWholeFile(image).substr(n * 2048, 2048); }
    TempFolder m_dir{"zorvane-env"};
};

}  // namespace

// Japanese for ja locales, English for every other language and where no
// locale is chosen (unset, C, POSIX, C.UTF-8). LC_ALL before LC_MESSAGES
// before LANG; LANGUAGE chooses when a locale other than C or POSIX is set.
TEST_F(EnvironmentTest, LanguageComesFromTheLocale)
{
    struct Case {
        std::vector<std::string> env;
        bool english;
    };
    const Case cases[] = {
        {{"LANG"}, true},  // unset
        {{"LANG=C"}, true},
        {{"LANG=POSIX"}, true},
        {{"LANG=C.UTF-8"}, true},
        {{"LANG=C.utf8", "LC_MESSAGES=C"}, true},
        {{"LANG=ja_JP.UTF-8"}, false},
        {{"LANG=ja_JP.eucJP"}, false},
        {{"LANG=ja"}, false},
        {{"LANG=en_US.UTF-8"}, true},
        {{"LANG=de_DE.UTF-8"}, true},
        {{"LANG=ja_JP.UTF-8", "LC_ALL=fr_FR.UTF-8"}, true},
        {{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, false},
        {{"LANG=en_US.UTF-8", "LANGUAGE=ja:en"}, false},
        {{"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB"}, true},
        {{"LANG=C", "LANGUAGE=ja"}, true},  // LANGUAGE counts only beside a locale
        {{"LANG=C.UTF-8", "LANGUAGE=ja_JP"}, true},
        {{"LANG=en_US.UTF-8", "LANGUAGE=ja_JP:en"}, false},
    };
    for (const Case& c : cases) {
        const std::string joined = c.env.front() + (c.env.size() > 1 ? " " + c.env[1] : "");
        const ProcessResult r = RunZorvane({m_dir / "src", m_dir / "lang.iso"}, c.env);
        EXPECT_EQ(r.exitCode, 0) << joined << r.err;
        EXPECT_EQ(r.err, "zorvane: " + (c.english ? English(IDS_DONE) : LoadText(IDS_DONE)) + "\n") << joined;
    }
}

// The main paths in English, under an English locale and under plain C
// (which promises no UTF-8 terminal): not one byte above ASCII on either
// stream.
TEST_F(EnvironmentTest, EnglishRunsPrintNoJapanese)
{
    MakeFile(m_dir / "blocker", "a file");
    MakeFile(m_dir / "src/" + std::string(65, 'n') + ".txt", "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string expected;  // part of standard error or output
    };
    const Case cases[] = {
        {{"--size", "-k", "udf", m_dir / "src"}, 0, "Size of the image file: 272 sectors, 557,056 bytes\n"},
        {{"--size", m_dir / "src"}, 1, "The size of the image file could not be computed."},
        {{"--kind", "udf", m_dir / "src", m_dir / "en.iso"}, 0, English(IDS_DONE)},
        {{m_dir / "src", m_dir / "j.iso"}, 1, std::string(65, 'n') + ".txt: The file name is longer than 64 characters.\n"},
        {{"-k", "udf", m_dir / "nowhere", m_dir / "n.iso"}, 1, English(IDS_FAILED).substr(1)},
        {{"-k", "udf", m_dir / "src", m_dir / "blocker/x.iso"}, 1, "The folder was not found."},
        {{"-k", "udf", m_dir / "src", "/dev/full"}, 1, "zorvane: /dev/full: Writing to the image file failed: The disk is full.\n"},
        {{"--label", std::string(16, 'l'), m_dir / "src", m_dir / "l.iso"}, 2, "Enter at most 15 characters."},
        {{"--frobnicate"}, 2, "Try 'zorvane --help'"},
        {{"--help"}, 0, "Usage: zorvane"},
    };
    for (const char* locale : {"LANG=en_US.UTF-8", "LC_ALL=C"}) {
        for (const Case& c : cases) {
            const ProcessResult r = RunZorvane(c.args, {locale});
            EXPECT_EQ(r.exitCode, c.exitCode) << locale << " " << c.args[0] << r.err;
            EXPECT_FALSE(HasNonAscii(r.err)) << locale << " " << r.err;
            EXPECT_FALSE(HasNonAscii(r.out)) << locale << " " << r.out;
            EXPECT_NE((r.err + r.out).find(c.expected), std::string::npos) << locale << " " << c.args[0] << ": "
                                                                           << r.err;
        }
    }
}

// Every numbered text has its English version, in plain ASCII, with the
// same placeholders as the Japanese one.
TEST_F(EnvironmentTest, EveryTextHasAnEnglishVersion)
{
    for (int id = 0; id < 65536; ++id) {
        const std::string japanese = LoadText(id);
        if (japanese.empty())
            continue;
        const std::string english = English(id);
        EXPECT_FALSE(english.empty()) << id;
        EXPECT_FALSE(HasNonAscii(english)) << id << ": " << english;
        for (const char* placeholder : {"%s", "%1", "%2"})
            EXPECT_EQ(japanese.find(placeholder) == std::string::npos,
                      english.find(placeholder) == std::string::npos)
                << id << " " << placeholder;
    }
}

// A copy of the program that is neither installed nor in its build tree
// keeps its INI file and except.txt in $XDG_CONFIG_HOME/zorvane (default
// ~/.config/zorvane), whoever runs it (root too, who may write beside it);
// a zorvane.INI beside the executable makes it a portable copy, whose
// settings stay beside it.
TEST_F(EnvironmentTest, SettingsLiveInTheUsersConfigFolderUnlessTheCopyIsPortable)
{
    const std::string bin = m_dir / "bin";
    MakeFolders(bin);
    MakeFile(bin + "/zorvane", ReadWholeFile(ZorvaneBinary()));
    ASSERT_EQ(::chmod((bin + "/zorvane").c_str(), 0755), 0);
    for (const char* config : {"xdg/zorvane", "home/.config/zorvane"}) {
        MakeFile(m_dir / config + "/zorvane.INI", std::string("[VolumeInfo]\nISO_PVD_Publisher=") + config + "\n");
        MakeFile(m_dir / config + "/except.txt", "a.txt\n");
    }
    MakeFolders(m_dir / "out");

    struct Case {
        std::vector<std::string> env;
        std::string publisher;
        bool excluded;
    };
    const Case cases[] = {
        {{"XDG_CONFIG_HOME=" + (m_dir / "xdg"), "HOME=" + (m_dir / "home")}, "xdg/zorvane", true},
        {{"XDG_CONFIG_HOME", "HOME=" + (m_dir / "home")}, "home/.config/zorvane", true},
        {{"XDG_CONFIG_HOME=relative/ignored", "HOME=" + (m_dir / "home")}, "home/.config/zorvane", true},
        {{"XDG_CONFIG_HOME=" + (m_dir / "none"), "HOME=" + (m_dir / "home")}, "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string image = m_dir / ("out/" + std::to_string(n++) + ".iso");
        const ProcessResult r = RunProcess({bin + "/zorvane", m_dir / "src", image}, nullptr, c.env);
        ASSERT_EQ(r.exitCode, 0) << c.publisher << r.err;
        EXPECT_EQ(Sector(image, 16).substr(PVD_PUBLISHER_IDENTIFIER, 128), Padded(c.publisher, 128));
        EXPECT_EQ(ReadWholeFile(image).find(ReadWholeFile(m_dir / "src/a.txt")) == std::string::npos, c.excluded);
    }
    // A portable copy: its own INI file and except.txt count.
    MakeFile(bin + "/zorvane.INI", "[VolumeInfo]\nISO_PVD_Publisher=BESIDE\n");
    const ProcessResult beside = RunProcess({bin + "/zorvane", m_dir / "src", m_dir / "out/beside.iso"}, nullptr,
                                            {"XDG_CONFIG_HOME=" + (m_dir / "xdg")});
    ASSERT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(Sector(m_dir / "out/beside.iso", 16).substr(PVD_PUBLISHER_IDENTIFIER, 128), Padded("BESIDE", 128));
    EXPECT_NE(ReadWholeFile(m_dir / "out/beside.iso").find(ReadWholeFile(m_dir / "src/a.txt")), std::string::npos);
}

// --config FILE that cannot be read ends the run with a message naming it:
// bad usage (2) when it is missing or a folder, a failure (1) when it is
// there but may not be read. Nothing is written.
TEST_F(EnvironmentTest, ConfigFileThatCannotBeReadIsAnErrorNamingIt)
{
    MakeFolders(m_dir / "a folder");
    MakeFile(m_dir / "locked.INI", "[VolumeInfo]\n");
    ASSERT_EQ(::chmod((m_dir / "locked.INI").c_str(), 0), 0);
    std::vector<std::string> asUser;  // root reads any file: the last case runs as nobody
    if (::geteuid() == 0)
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    ASSERT_EQ(RunProcess({"chmod", "a+rx", m_dir.Path(), m_dir / "src"}).exitCode, 0);
    ASSERT_EQ(RunProcess({"chmod", "-R", "a+r", m_dir / "src"}).exitCode, 0);
    struct Case {
        std::string config;
        std::vector<std::string> command;  // before the program
        int exitCode;
        int cause;
    };
    const Case cases[] = {
        {m_dir / "missing.INI", {}, 2, FILE_ERR_NOT_FOUND},
        {m_dir / "a folder", {}, 2, FILE_ERR_ACCESS_DENIED},
        {m_dir / "locked.INI", asUser, 1, FILE_ERR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        for (const std::vector<std::string>& action :
             {std::vector<std::string>{m_dir / "src", "/dev/null"}, std::vector<std::string>{"--list", "/dev/null"}}) {
            std::vector<std::string> argv = c.command;
            for (const std::string& a : {ZorvaneBinary(), std::string("--config"), c.config})
                argv.push_back(a);
            argv.insert(argv.end(), action.begin(), action.end());
            const ProcessResult r = RunProcess(argv, nullptr, {"LC_ALL", "LC_MESSAGES=ja_JP.UTF-8"});
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(r.err, CliFileErrorLine(c.config, IDS_CONFIG_READ_FAILED, c.cause));
        }
    }
}

// Every text and date of the volume information dialog for one run, names
// left out besides except.txt, and another INI file.
TEST_F(EnvironmentTest, VolumeInformationOptionsReachTheDescriptors)
{
    MakeFile(m_dir / "other.INI", "[VolumeInfo]\nISO_PVD_OS=FROM INI\nISO_PVD_Publisher=INI PUBLISHER\n");
    MakeFile(m_dir / "src/drop.tmp", "dropped file");
    MakeFile(m_dir / "src/sub/cache/x.bin", "dropped folder");
    const std::string image = m_dir / "vol.iso";
    const ProcessResult r = RunZorvane(
        {"--config", m_dir / "other.INI", "--volume-set=SET", "--volume-set-size", "3", "--volume-sequence", "2",
         "-p", "PUB", "--preparer", "PREP", "-A", "APP", "--copyright-file", "COPY.TXT", "--abstract-file",
         "ABS.TXT", "--bibliographic-file", "BIB.TXT", "--modification-date", "2001-02-03 04:05:06",
         "--expiration-date", "2030-12-31", "--effective-date", "none", "--udf-implementation", "IMPLNAME", "-k",
         "bridge", "-x", "drop.tmp", "--exclude", "CACHE", m_dir / "src", image});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string pvd = Sector(image, 16);
    EXPECT_EQ(pvd.substr(PVD_SYSTEM_IDENTIFIER, 32), Padded("FROM INI", 32));
    EXPECT_EQ(pvd.substr(PVD_VOLUME_SET_IDENTIFIER, 128), Padded("SET", 128));
    EXPECT_EQ(pvd.substr(PVD_VOLUME_SET_SIZE, 4), std::string("\x03\x00\x00\x03", 4));
    EXPECT_EQ(pvd.substr(PVD_VOLUME_SEQUENCE_NUMBER, 4), std::string("\x02\x00\x00\x02", 4));
    EXPECT_EQ(pvd.substr(PVD_PUBLISHER_IDENTIFIER, 128), Padded("PUB", 128));
    EXPECT_EQ(pvd.substr(PVD_DATA_PREPARER_IDENTIFIER, 128), Padded("PREP", 128));
    EXPECT_EQ(pvd.substr(PVD_APPLICATION_IDENTIFIER, 128), Padded("APP", 128));
    EXPECT_EQ(pvd.substr(PVD_COPYRIGHT_FILE_IDENTIFIER, 37), Padded("COPY.TXT", 37));
    EXPECT_EQ(pvd.substr(PVD_ABSTRACT_FILE_IDENTIFIER, 37), Padded("ABS.TXT", 37));
    EXPECT_EQ(pvd.substr(PVD_BIBLIOGRAPHIC_FILE_IDENTIFIER, 37), Padded("BIB.TXT", 37));
    EXPECT_EQ(pvd.substr(PVD_MODIFICATION_DATE, 16), "2001020304050600");
    EXPECT_EQ(pvd.substr(PVD_EXPIRATION_DATE, 16), "2030123100000000");
    EXPECT_EQ(pvd.substr(PVD_EFFECTIVE_DATE, 16), std::string(16, '0'));
    const std::string bytes = ReadWholeFile(image);
    EXPECT_NE(bytes.find("IMPLNAME"), std::string::npos);
    EXPECT_EQ(bytes.find("dropped"), std::string::npos);
    EXPECT_NE(bytes.find(ReadWholeFile(m_dir / "src/a.txt")), std::string::npos);
}

// With SOURCE_DATE_EPOCH, the same tree gives the same bytes in every kind,
// also from a copy made later with "cp -a" (new folder creation times) and
// with files dated after the epoch; the creation date is the epoch.
TEST_F(EnvironmentTest, SourceDateEpochMakesImagesReproducible)
{
    MakeFolders(m_dir / "src/empty");
    MakeFile(m_dir / "src/future.txt", "from the future");
    auto setTime = [](const std::string& path, time_t when) {
        const struct timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    };
    setTime(m_dir / "src/future.txt", 1900000000);
    ::sleep(1);
    ASSERT_EQ(RunProcess({"cp", "-a", m_dir / "src", m_dir / "copy"}).exitCode, 0);
    setTime(m_dir / "copy/future.txt", 2000000000);  // clamped as well

    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1700000000", "TZ=UTC"};
    for (const char* kind : {"joliet", "bridge", "udf"}) {
        SCOPED_TRACE(kind);
        const std::string a = m_dir / (std::string(kind) + "-a.iso");
        const std::string b = m_dir / (std::string(kind) + "-b.iso");
        ASSERT_EQ(RunZorvane({"-q", "-k", kind, "-l", "SAME", m_dir / "src", a}, env).exitCode, 0);
        ASSERT_EQ(RunZorvane({"-q", "-k", kind, "-l", "SAME", m_dir / "copy", b}, env).exitCode, 0);
        EXPECT_TRUE(ReadWholeFile(a) == ReadWholeFile(b));
        const ProcessResult piped = RunZorvane({"-q", "-k", kind, "-l", "SAME", m_dir / "copy", "-"}, env);
        EXPECT_TRUE(piped.out == ReadWholeFile(a));
        if (std::string(kind) != "udf") {
            EXPECT_EQ(Sector(a, 16).substr(PVD_CREATION_DATE, 16), "2023111422132000");
        }
    }
    // A different tree gives a different UDF volume set identifier.
    MakeFile(m_dir / "copy/new.txt", "new");
    const std::string c = m_dir / "c.iso";
    ASSERT_EQ(RunZorvane({"-q", "-k", "udf", "-l", "SAME", m_dir / "copy", c}, env).exitCode, 0);
    EXPECT_NE(ReadWholeFile(c).substr(0, 40 * 2048), ReadWholeFile(m_dir / "udf-a.iso").substr(0, 40 * 2048));
}
