// zorvane --verify, --list and --verify-after, run as the user runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/string_table.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

class VerifyCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakePatternFile(m_temp / "src/a.txt", 100, 1);
        MakePatternFile(m_temp / "src/sub/b.bin", 70000, 2);
        MakeFile(m_temp / "src/sub/empty", "");
    }

    std::string Source() const { return m_temp / "src"; }

    TempFolder m_temp{"zorvane-verify"};
};

TEST_F(VerifyCommandTest, ExitCodesAndLines)
{
    const std::string image = m_temp / "out.iso";
    ProcessResult build = RunZorvane({"--kind", "bridge", "--verify-after", Source(), image});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    ProcessResult ok = RunZorvane({"--verify", image, Source()});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("イメージはフォルダと一致しています。"), std::string::npos) << ok.out;
    EXPECT_EQ(RunZorvane({"--verify", image}).exitCode, 0);

    MakePatternFile(m_temp / "src/sub/b.bin", 70000, 3);
    ProcessResult differs = RunZorvane({"--verify", image, Source()});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_NE(differs.out.find("ISO 9660, Joliet, UDF: /sub/b.bin: its data differ from the source from byte 0\n"),
              std::string::npos)
        << differs.out;
    EXPECT_NE(differs.out.find("イメージに 1 件の誤りまたは相違が見つかりました。"), std::string::npos) << differs.out;

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--verify"}, {"--verify", image, Source(), "extra"}, {"--list"}, {"--list", "--verify", image},
             {"--verify", "--size", image}}) {
        EXPECT_EQ(RunZorvane(args).exitCode, 2) << args.size();
    }
    // Errors on standard error, one line each after the program's name.
    const std::string nowhere = m_temp / "no such.iso";
    for (const char* mode : {"--verify", "--list"}) {
        ProcessResult missing = RunZorvane({mode, nowhere});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err, "zorvane: " + nowhere + ": イメージファイルを読み込めません: ファイルが見つかりません。\n")
            << mode;
    }
    ProcessResult english = RunZorvane({"--verify", nowhere}, {"LANG=en_US.UTF-8"});
    EXPECT_EQ(english.err, "zorvane: " + nowhere + ": The image file cannot be read: The file was not found.\n");
    ProcessResult fileAsSource = RunZorvane({"--verify", image, image});
    EXPECT_EQ(fileAsSource.exitCode, 1);
    EXPECT_EQ(fileAsSource.err, CliPathLine(IDS_NOT_A_FOLDER, image));
}

TEST_F(VerifyCommandTest, ListPrintsEveryEntryOnce)
{
    const std::string image = m_temp / "out.iso";
    ASSERT_EQ(RunZorvane({"--kind", "udf", Source(), image}).exitCode, 0);
    ProcessResult list = RunZorvane({"--list", "-v", image});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    size_t lines = 0;
    for (char c : list.out)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u) << list.out;  // root, a.txt, sub, sub/b.bin, sub/empty
    EXPECT_NE(list.out.find("UDF\t70000\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\t/sub/b.bin\n"), std::string::npos) << list.out;
}

}  // namespace
