// zorvane --verify, --list and --verify-after, run as the user runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
             {"--verify"}, {"--verify", "--path-list", m_temp / "no such list", image}, {"--list"}, {"--list", "--verify", image},
             {"--verify", "--size", image}}) {
        EXPECT_EQ(RunZorvane(args).exitCode, 2) << args.size();
    }
    ProcessResult missing = RunZorvane({"--verify", m_temp / "no such.iso"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("イメージファイルを読み込めません。"), std::string::npos) << missing.err;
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
