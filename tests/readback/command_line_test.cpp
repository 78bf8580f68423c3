// The command line as a user meets it: the size line, the sector map, the
// label, date and image-name rules of the dialog, the exit codes and the
// texts at the end, and Ctrl-C.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/string_table.h"
#include "support/run_process.h"
#include "support/fixture_tree.h"

using namespace testsupport;

namespace {

constexpr size_t PVD_VOLUME_IDENTIFIER = 40;        // ECMA-119 8.4.6
constexpr size_t PVD_CREATION_DATE = 813;           // ECMA-119 8.4.26
constexpr size_t SVD_VOLUME_IDENTIFIER = 40;        // Joliet: UCS-2 big-endian

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
        MakePatternFile(m_dir / "src/a.txt", 100, 1);
        MakeFolders(m_dir / "src/sub");
    }
    std::string Sector(const std::string& image, size_t n) { return ReadWholeFile(image).substr(n * 2048, 2048); }
    TempFolder m_dir{"zorvane-cli"};
};

}  // namespace

TEST_F(CommandLineTest, SizeLineIsTheDialogsStatusLine)
{
    struct Case {
        const char* kind;
        const char* line;
    };
    const Case cases[] = {
        {"joliet", "作成されるイメージファイルの大きさ : 28 Sectors  57,344 BYTE\n"},
        {"udf", "作成されるイメージファイルの大きさ : 272 Sectors  557,056 BYTE\n"},
        {"bridge", "作成されるイメージファイルの大きさ : 288 Sectors  589,824 BYTE\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = RunZorvane({"--size", "--kind", c.kind, m_dir / "src"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The size line, then a line for each disc.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.line);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9) << r.out;
    }
}

// A sparse file makes an image just over a CD of 650 MB without writing it:
// --size says which discs it fits, --media refuses it before anything is
// written, and a disc that holds it lets the build go on.
TEST_F(CommandLineTest, MediaRefusesALargerImageBeforeAnythingIsWritten)
{
    MakeSparseFile(m_dir / "src/big.bin", 333000ull * 2048, 3, {});
    const std::vector<std::string> english = {"LANG=en_US.UTF-8"};
    const ProcessResult size = RunZorvane({"--size", m_dir / "src"}, english);
    ASSERT_EQ(size.exitCode, 0) << size.err;
    const uint64_t sectors = std::stoull(RunZorvane({"--print-size", m_dir / "src"}).out);
    ASSERT_GT(sectors, 333000u);
    auto grouped = [](uint64_t n) {
        const std::string digits = std::to_string(n);
        std::string s;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0)
                s += ',';
            s += digits[i];
        }
        return s;
    };
    EXPECT_NE(size.out.find("\n  CD 650 MB (333,000 sectors): too small by " + grouped(sectors - 333000) +
                            " sectors\n  CD 700 MB (360,000 sectors): fits, " + grouped(360000 - sectors) +
                            " sectors to spare\n"),
              std::string::npos)
        << size.out;

    const std::string refused = "zorvane: The image (" + grouped(sectors) +
                                " sectors) does not fit on CD 650 MB (333,000 sectors).\n";
    const std::string image = m_dir / "out.iso";
    MakeFile(image, "old image");
    for (const char* action : {"", "--size", "--print-size", "--map"}) {
        std::vector<std::string> args = {"--media", "CD650", m_dir / "src", image};
        if (*action)
            args.insert(args.begin(), action);
        const ProcessResult r = RunZorvane(args, english);
        EXPECT_EQ(r.exitCode, 1) << action;
        EXPECT_EQ(r.err.substr(0, refused.size()), refused) << action << r.err;
        EXPECT_EQ(r.out, "") << action;
    }
    EXPECT_EQ(ReadWholeFile(image), "old image");
    EXPECT_FALSE(PathExists(image + ".zorvane-partial"));
    const ProcessResult japanese = RunZorvane({"--size", "--media", "cd650", m_dir / "src"});
    EXPECT_NE(japanese.err.find("イメージ（" + grouped(sectors) + " セクタ）は CD 650 MB（333,000 セクタ）に収まりません。"),
              std::string::npos)
        << japanese.err;

    EXPECT_EQ(RunZorvane({"--print-size", "--media", "cd700", m_dir / "src"}).exitCode, 0);
    const ProcessResult unknown = RunZorvane({"--media", "dvd", m_dir / "src", image});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("cd650, cd700, dvd5, dvd9, bd25, bd50, bd100, bd128"), std::string::npos) << unknown.err;
}

TEST_F(CommandLineTest, SizeEqualsTheImageEvenWhenTheImageLiesInTheSource)
{
    MakePatternFile(m_dir / "src/sub/big.bin", 3000000, 2);
    const std::string image = m_dir / "src/self.iso";
    ASSERT_EQ(RunZorvane({"--kind", "bridge", m_dir / "src", image}).exitCode, 0);
    const ProcessResult size = RunZorvane({"--size", "--kind", "bridge", m_dir / "src", image});
    ASSERT_EQ(size.exitCode, 0);
    const uint64_t bytes = FileSize(image);
    std::string grouped = std::to_string(bytes);
    for (int i = int(grouped.size()) - 3; i > 0; i -= 3)
        grouped.insert(size_t(i), ",");
    EXPECT_NE(size.out.find(" Sectors  " + grouped + " BYTE"), std::string::npos) << size.out;
}

TEST_F(CommandLineTest, MapShowsTheLayoutTable)
{
    const ProcessResult r = RunZorvane({"--map", "--kind", "udf", m_dir / "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* row : {"0-15 ", "16-18 ", "19-31 ", "32-37 ", "256 ", "257-258 ", "259 ", "260 ", "264 ",
                            "265-270 ", "271 "})
        EXPECT_NE(r.out.find(std::string("\n") + row), std::string::npos) << row << "\n" << r.out;
    EXPECT_NE(r.out.find("data of a.txt"), std::string::npos);
}

TEST_F(CommandLineTest, LabelComesFromTheFolderNameAndIsCutTo15Characters)
{
    struct Case {
        const char* folder;
        const char* label;
    };
    const Case cases[] = {
        {"Photos.2004", "Photos"},
        {"abcdefghijklmnopqrst", "abcdefghijklmno"},
        {"fifteen-chars-x", "fifteen-chars-x"},
    };
    for (const Case& c : cases) {
        const std::string src = m_dir / c.folder;
        MakePatternFile(src + "/f.txt", 10, 3);
        const std::string image = m_dir / "label.iso";
        ASSERT_EQ(RunZorvane({src, image}).exitCode, 0);
        std::string expected = c.label;
        expected.resize(32, ' ');
        EXPECT_EQ(Sector(image, 16).substr(PVD_VOLUME_IDENTIFIER, 32), expected) << c.folder;
    }
    // Twenty Japanese characters: fifteen reach the Joliet label.
    std::string name, fifteen;
    for (int i = 0; i < 20; ++i) {
        name += "写";
        if (i < 15)
            fifteen += std::string("\x51\x99", 2);  // U+5199 big-endian
    }
    MakePatternFile((m_dir / name) + "/f.txt", 10, 3);
    ASSERT_EQ(RunZorvane({m_dir / name, m_dir / "jp.iso"}).exitCode, 0);
    EXPECT_EQ(Sector(m_dir / "jp.iso", 17).substr(SVD_VOLUME_IDENTIFIER, 30), fifteen);
}

TEST_F(CommandLineTest, LabelOver15CharactersIsRefused)
{
    const ProcessResult r = RunZorvane({"--label", "sixteen-chars-xx", m_dir / "src", m_dir / "x.iso"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("15 文字以内で入力してください。"), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(m_dir / "x.iso"));
}

TEST_F(CommandLineTest, DateAndTimeReachTheVolumeDescriptor)
{
    const std::string image = m_dir / "dated.iso";
    ASSERT_EQ(RunZorvane({"--date", "2004-05-06", "--time", "07:08:09", "--label", "L", m_dir / "src", image})
                  .exitCode,
              0);
    EXPECT_EQ(Sector(image, 16).substr(PVD_CREATION_DATE, 16), "2004050607080900");
    EXPECT_EQ(Sector(image, 16).substr(PVD_VOLUME_IDENTIFIER, 2), "L ");
}

// The image is written exactly where it is named: no extension added, no
// folder created; "-" is standard output, a device is written as it is, a
// folder is refused.
TEST_F(CommandLineTest, ImageIsWrittenExactlyWhereItIsNamed)
{
    MakeFolders(m_dir / "dir.old");
    for (const char* given : {"UPPER.ISO", "plain.img", "odd.iso2", "noextension", "dir.old/disc"}) {
        const ProcessResult r = RunZorvane({m_dir / "src", m_dir / given});
        EXPECT_EQ(r.exitCode, 0) << given << r.err;
        EXPECT_EQ(FileSize(m_dir / given), 28u * 2048) << given;
    }
    EXPECT_FALSE(PathExists(m_dir / "odd.iso2.iso"));
    EXPECT_FALSE(PathExists(m_dir / "noextension.iso"));

    // A missing folder is named, and not created.
    const ProcessResult missing = RunZorvane({m_dir / "src", m_dir / "out/new/disc.iso"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, CliPathLine(IDS_FOLDER_NOT_FOUND, m_dir / "out/new") + CliFailedLine());
    EXPECT_EQ(missing.err, "zorvane: " + (m_dir / "out/new") + ": フォルダが見つかりません。\n"
                           "zorvane: イメージファイルの作成に失敗しました。\n");
    EXPECT_FALSE(PathExists(m_dir / "out"));

    // A folder in the image's place; a device or a missing path in the
    // source's (a file is a source of its own).
    const ProcessResult folder = RunZorvane({m_dir / "src", m_dir / "dir.old"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, CliPathLine(IDS_IMAGE_IS_A_FOLDER, m_dir / "dir.old") + CliFailedLine());
    struct Source {
        std::string path;
        int text;
    };
    for (const Source& source : {Source{"/dev/null", IDS_NOT_A_FOLDER},
                                 Source{m_dir / "nowhere", IDS_FOLDER_NOT_FOUND}}) {
        const ProcessResult r = RunZorvane({source.path, m_dir / "not.iso"});
        EXPECT_EQ(r.exitCode, 1) << source.path;
        EXPECT_EQ(r.err, CliPathLine(source.text, source.path) + CliFailedLine());
        const ProcessResult english = RunZorvane({"--size", source.path}, {"LANG=en_US.UTF-8"});
        EXPECT_NE(english.err.find("zorvane: " + source.path + ": " +
                                   (source.text == IDS_NOT_A_FOLDER ? "This is not a folder.\n"
                                                                    : "The folder was not found.\n")),
                  std::string::npos)
            << english.err;
    }
    EXPECT_FALSE(PathExists(m_dir / "not.iso"));

    // Standard output: the same bytes as the file, nothing else on it. The
    // UDF volume set identifier takes its random part from the clock unless
    // SOURCE_DATE_EPOCH is set: the two runs may fall in different seconds.
    const std::vector<std::string> fixedClock = {"SOURCE_DATE_EPOCH=1600000000"};
    for (const char* kind : {"joliet", "bridge", "udf"}) {
        const std::string file = m_dir / (std::string(kind) + ".iso");
        ASSERT_EQ(RunZorvane({"-k", kind, "-l", "SAME", "-d", "2020-01-02", "-t", "03:04:05", m_dir / "src", file},
                             fixedClock)
                      .exitCode,
                  0);
        const ProcessResult piped = RunZorvane(
            {"-k", kind, "-l", "SAME", "-d", "2020-01-02", "-t", "03:04:05", m_dir / "src", "-"}, fixedClock);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out == ReadWholeFile(file)) << kind;
        EXPECT_EQ(piped.err, CliLine("", LoadText(IDS_DONE)));
    }

    // A device is written as it is: /dev/full fails every write.
    if (PathExists("/dev/full")) {
        const ProcessResult full = RunZorvane({m_dir / "src", "/dev/full"});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_EQ(full.err, CliFileErrorLine("/dev/full", IDS_IMAGE_WRITE_FAILED, FILE_ERR_DISK_FULL) + CliFailedLine());
        const ProcessResult english = RunZorvane({m_dir / "src", "/dev/full"}, {"LANG=en_US.UTF-8"});
        EXPECT_EQ(english.err, "zorvane: /dev/full: Writing to the image file failed: The disk is full.\n"
                               "zorvane: The image file could not be created.\n");
        EXPECT_FALSE(PathExists("/dev/full.iso"));
    }
}

// GNU conventions: short forms, one line and the pointer to --help for a
// usage error, --version, --print-size, --quiet.
TEST_F(CommandLineTest, OptionsFollowTheGnuConventions)
{
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{m_dir / "src"},
                                               {"-q"},
                                               {"--kind", "hfs", m_dir / "src", m_dir / "x.iso"},
                                               {"-k"},
                                               {"--date", "2004-02-30", m_dir / "src", m_dir / "x.iso"},
                                               {"--time", "24:00:00", m_dir / "src", m_dir / "x.iso"},
                                               {"--frobnicate", m_dir / "src", m_dir / "x.iso"},
                                               {"-Z", m_dir / "src", m_dir / "x.iso"},
                                               {"--size", "--map", m_dir / "src"},
                                               {"--volume-set-size", "70000", m_dir / "src", m_dir / "x.iso"},
                                               {"--publisher", std::string(65, 'p'), m_dir / "src", m_dir / "x.iso"},
                                               {"--path-list", m_dir / "none", m_dir / "src", m_dir / "x.iso"}}) {
        const ProcessResult r = RunZorvane(bad);
        EXPECT_EQ(r.exitCode, 2) << (bad.empty() ? "" : bad[0]);
        EXPECT_EQ(r.err.compare(0, 9, "zorvane: "), 0) << r.err;
        const size_t firstEnd = r.err.find('\n');
        EXPECT_EQ(r.err.substr(firstEnd + 1), "Try 'zorvane --help' for more information.\n") << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(PathExists(m_dir / "x.iso"));

    for (const char* help : {"--help", "-h"}) {
        const ProcessResult r = RunZorvane({help});
        EXPECT_EQ(r.exitCode, 0);
        for (const char* option : {"--kind", "--print-size", "--quiet", "--exclude", "--config", "--publisher",
                                   "--expiration-date", "--udf-implementation", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        // Every line fits a terminal of 80 columns.
        size_t start = 0;
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = r.out.substr(start, end - start);
            EXPECT_LE(line.size(), 80u) << line;
            EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        }
        EXPECT_EQ(start, r.out.size()) << "the help ends in a line break";
    }
    for (const char* version : {"--version", "-V"}) {
        const ProcessResult r = RunZorvane({version});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.compare(0, 8, "zorvane "), 0) << r.out;
        EXPECT_NE(r.out.find("\nCopyright (c) 2026 the Zorvane developers\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("MIT"), std::string::npos) << r.out;
    }

    const ProcessResult printSize = RunZorvane({"--print-size", "-k", "udf", m_dir / "src"});
    EXPECT_EQ(printSize.exitCode, 0) << printSize.err;
    EXPECT_EQ(printSize.out, "272\n");
    const ProcessResult size = RunZorvane({"-s", "--kind=udf", m_dir / "src"});
    EXPECT_EQ(size.out.substr(0, size.out.find('\n') + 1), "作成されるイメージファイルの大きさ : 272 Sectors  557,056 BYTE\n");

    const ProcessResult quiet = RunZorvane({"-q", m_dir / "src", m_dir / "quiet.iso"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(FileSize(m_dir / "quiet.iso"), 28u * 2048);
    // Options after the operands, and "--" before an operand that begins
    // with "-".
    MakePatternFile(m_dir / "-dash/f.txt", 10, 2);
    const ProcessResult late = RunZorvane({"--", m_dir / "-dash", m_dir / "late.iso"});
    EXPECT_EQ(late.exitCode, 0) << late.err;
    const ProcessResult after = RunZorvane({m_dir / "src", m_dir / "after.iso", "-l", "AFTER"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(Sector(m_dir / "after.iso", 16).substr(PVD_VOLUME_IDENTIFIER, 6), "AFTER ");
}

TEST_F(CommandLineTest, ExitCodesAndEndTexts)
{
    ProcessResult ok = RunZorvane({m_dir / "src", m_dir / "ok.iso"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "zorvane: イメージの作成が終了しました。\n");
    EXPECT_EQ(RunZorvane({m_dir / "src", m_dir / "ok.iso"}, {"LANG=C"}).err, "zorvane: The image has been created.\n");

    const ProcessResult missing = RunZorvane({m_dir / "nowhere", m_dir / "m.iso"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, CliPathLine(IDS_FOLDER_NOT_FOUND, m_dir / "nowhere") + CliFailedLine());
    EXPECT_FALSE(PathExists(m_dir / "m.iso"));

    MakeFile(m_dir / "src/" + std::string(65, 'x') + ".txt", "long");
    const ProcessResult names = RunZorvane({m_dir / "src", m_dir / "n.iso"});
    EXPECT_EQ(names.exitCode, 1);
    EXPECT_EQ(names.err, CliLine(std::string(65, 'x') + ".txt", "ファイル名が64文字を超えています。") + CliFailedLine());
    EXPECT_FALSE(PathExists(m_dir / "n.iso"));

    const ProcessResult size = RunZorvane({"--size", m_dir / "nowhere"});
    EXPECT_EQ(size.exitCode, 1);
    EXPECT_NE(size.err.find(LoadText(IDS_SIZE_FAILED)), std::string::npos);
}

// A second run on an image that another run is writing is refused (IDS_IMAGE_CREATE_FAILED,
// the file is in use) and the first run's bytes stay as they are.
TEST_F(CommandLineTest, ImageInUseByAnotherRunGives10055)
{
    const std::string image = m_dir / "busy.iso";
    MakeFile(image, "the first run's image");
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProcessResult r = RunZorvane({m_dir / "src", image});
    ::close(fd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, CliFileErrorLine(image, IDS_IMAGE_CREATE_FAILED, FILE_ERR_SHARING_VIOLATION) + CliFailedLine());
    EXPECT_EQ(r.err, "zorvane: " + image + ": イメージファイルを開けませんでした: ファイルを使用中です。\n" +
                         CliFailedLine());
    EXPECT_EQ(ReadWholeFile(image), "the first run's image");
}

// Ctrl-C (or SIGTERM, SIGHUP) stops after the sector in progress: the image is
// written into a FIFO that the test drains; the signal arrives while the
// build runs, and the exit status is the one shells give for it.
TEST_F(CommandLineTest, InterruptStopsTheBuildWith130)
{
    MakeSparseFile(m_dir / "src/big.bin", 256u << 20, 4, {});
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const std::string fifo = m_dir / ("pipe" + std::to_string(c.signal) + ".iso");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        uint64_t received = 0;
        bool interrupted = false;
        const ProcessResult r = RunZorvaneWhile({m_dir / "src", fifo}, [&](pid_t pid) {
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ADD_FAILURE() << "cannot open the image FIFO";
                ::kill(pid, SIGKILL);
                return;
            }
            std::string block(1 << 16, '\0');
            for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
                received += uint64_t(n);
                if (!interrupted && received >= (4u << 20)) {
                    ::kill(pid, c.signal);
                    interrupted = true;
                }
            }
            ::close(fd);
        }, 0);
        ASSERT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, CliLine("", LoadText(IDS_STOPPED)));
        EXPECT_TRUE(interrupted);
        EXPECT_LT(received, (256u << 20));
        EXPECT_EQ(received % 2048, 0u);
    }
}

// Ctrl-C while the build waits on its output: an image FIFO that nobody
// opens (the open waits) or whose reader reads nothing (a write waits). The
// wait ends at the interrupt and the run ends as stopped.
TEST_F(CommandLineTest, InterruptEndsAWaitingOpenOrWrite)
{
    MakePatternFile(m_dir / "src/big.bin", 4u << 20, 5);
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "reader that reads nothing" : "no reader");
        const std::string fifo = m_dir / (withReader ? "stalled.iso" : "unread.iso");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        const ProcessResult r = RunZorvaneWhile({m_dir / "src", fifo}, [](pid_t pid) {
            ::sleep(2);  // planned, and waiting on the FIFO
            ::kill(pid, SIGINT);
        }, 20);
        if (reader >= 0)
            ::close(reader);
        EXPECT_FALSE(r.timedOut) << "still running 20 s after the interrupt";
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_NE(r.err.find(LoadText(IDS_STOPPED)), std::string::npos) << r.err;
    }
}

// "." and ".." and "dir/." are the folder they resolve to: its name gives
// the label, and the root is not hidden for the dot of the text.
TEST_F(CommandLineTest, SourceGivenAsDotsTakesTheFoldersOwnName)
{
    MakePatternFile(m_dir / "Photos/sub/f.txt", 10, 3);
    struct Case {
        const char* cwd;
        const char* source;
    };
    const Case cases[] = {{"Photos", "."}, {"Photos/sub", ".."}, {"", "Photos/."}, {"Photos", "./"}};
    constexpr size_t ROOT_RECORD_FLAGS = 156 + 25;  // ECMA-119 8.4.18, 9.1.6
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + " : " + c.source);
        const std::string image = m_dir / "dots.iso";
        const std::string script = "cd '" + (m_dir / c.cwd) + "' && exec \"$0\" --kind bridge \"$1\" \"$2\"";
        const ProcessResult r = RunProcess({"/bin/sh", "-c", script, ZorvaneBinary(), c.source, image});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Sector(image, 16).substr(PVD_VOLUME_IDENTIFIER, 32), "Photos" + std::string(26, ' '));
        EXPECT_EQ(Sector(image, 17).substr(SVD_VOLUME_IDENTIFIER, 12), std::string("\0P\0h\0o\0t\0o\0s", 12));
        EXPECT_EQ(Sector(image, 16)[ROOT_RECORD_FLAGS] & 1, 0) << "the root is hidden";
        EXPECT_EQ(Sector(image, 17)[ROOT_RECORD_FLAGS] & 1, 0) << "the Joliet root is hidden";
    }
}

// --size and --map refuse what a build refuses, with the same text.
TEST_F(CommandLineTest, SizeAndMapRefuseTheNamesABuildRefuses)
{
    MakeFile(m_dir / "src/" + std::string(65, 'x') + ".txt", "long");
    const ProcessResult build = RunZorvane({m_dir / "src", m_dir / "n.iso"});
    ASSERT_EQ(build.exitCode, 1);
    const std::string refused = CliLine(std::string(65, 'x') + ".txt", LoadEachNameText(IDS_NAMES_TOO_LONG_64));
    const size_t at = build.err.find(refused);
    ASSERT_NE(at, std::string::npos) << build.err;
    const std::string refusal = build.err.substr(0, at + refused.size());
    for (const char* mode : {"--size", "--map"}) {
        SCOPED_TRACE(mode);
        const ProcessResult r = RunZorvane({mode, m_dir / "src"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Under a limit of six descriptors (three of them the standard ones) the
// read-ahead may run short: the size and the image are those of a run
// without the limit, every time.
TEST_F(CommandLineTest, LowDescriptorLimitGivesTheWholeImage)
{
    if (testsupport::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
    for (int a = 0; a < 40; ++a)
        MakePatternFile(m_dir / ("src/f" + std::to_string(a) + "/g/x.txt"), 100 + a, uint32_t(a));
    const std::vector<std::string> fixed = {"--label", "L", "--date", "2020-01-02", "--time", "03:04:05"};
    auto run = [&](const std::vector<std::string>& args, bool limited) {
        std::string script = limited ? "ulimit -n 6; " : "";
        script += "exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i)
            script += " \"$" + std::to_string(i + 1) + "\"";
        std::vector<std::string> argv = {"/bin/sh", "-c", script, ZorvaneBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    };
    const ProcessResult size = run({"--size", "--kind", "bridge", m_dir / "src"}, false);
    ASSERT_EQ(size.exitCode, 0) << size.err;
    std::vector<std::string> build = fixed;
    build.insert(build.end(), {m_dir / "src", m_dir / "whole.iso"});
    ASSERT_EQ(run(build, false).exitCode, 0);
    const std::string whole = ReadWholeFile(m_dir / "whole.iso");
    for (int i = 0; i < 8; ++i) {
        const ProcessResult limited = run({"--size", "--kind", "bridge", m_dir / "src"}, true);
        EXPECT_EQ(limited.exitCode, 0) << limited.err;
        EXPECT_EQ(limited.out, size.out);
    }
    build.back() = m_dir / "limited.iso";
    for (int i = 0; i < 3; ++i) {
        const ProcessResult limited = run(build, true);
        EXPECT_EQ(limited.exitCode, 0) << limited.err;
        EXPECT_TRUE(ReadWholeFile(m_dir / "limited.iso") == whole) << "run " << i;
    }
}

// The INI file and "except.txt" beside the executable serve the command
// line as they serve the dialog: run a copy of the program from a folder of
// its own with both beside it.
TEST_F(CommandLineTest, SettingsAndExclusionsBesideTheExecutable)
{
    const std::string bin = m_dir / "bin";
    MakeFolders(bin);
    MakeFile(bin + "/zorvane", ReadWholeFile(ZorvaneBinary()));
    ASSERT_EQ(::chmod((bin + "/zorvane").c_str(), 0755), 0);
    MakeFile(bin + "/zorvane.INI", "[VolumeInfo]\nISO_PVD_Publisher=THE PUBLISHER\n");
    MakeFile(bin + "/except.txt", "secret.txt\n");
    MakeFile(m_dir / "src/secret.txt", "left out");

    const ProcessResult r = RunProcess({bin + "/zorvane", "--label", "SET", m_dir / "src", m_dir / "set.iso"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    constexpr size_t PVD_PUBLISHER_IDENTIFIER = 318;  // ECMA-119 8.4.20
    std::string publisher = "THE PUBLISHER";
    publisher.resize(128, ' ');
    EXPECT_EQ(Sector(m_dir / "set.iso", 16).substr(PVD_PUBLISHER_IDENTIFIER, 128), publisher);
    EXPECT_EQ(ReadWholeFile(m_dir / "set.iso").find("left out"), std::string::npos);
    // The same tree without the exclusion list holds the file.
    ASSERT_EQ(RunZorvane({m_dir / "src", m_dir / "all.iso"}).exitCode, 0);
    EXPECT_NE(ReadWholeFile(m_dir / "all.iso").find("left out"), std::string::npos);
}
