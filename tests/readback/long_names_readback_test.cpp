// Names longer than Joliet's 64 units: up to 103 units with --joliet-long,
// or shortened to unique Joliet names with --joliet-truncate while the UDF
// tree keeps the full ones; read back by xorriso, 7-Zip and pycdlib.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "writer/image_builder.h"
#include "support/fixture_tree.h"
#include "support/oracles.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

const std::vector<std::string> ENGLISH = {"LC_ALL=en_US.UTF-8", "LANGUAGE"};

class LongNamesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set"; }

    // Adds a file of the tree and what a hierarchy shows for it.
    void AddFile(const std::string& name, const std::string& shown, uint32_t seed,
                 std::vector<Expected>* entries)
    {
        const std::string path = m_dir / ("src/" + name);
        MakePatternFile(path, 100 + seed, seed);
        entries->push_back(Expected{"/" + shown, path, false, 100 + seed});
    }

    // xorriso, 7-Zip and pycdlib agree with the Joliet entries and, in a
    // bridge image, the UDF entries.
    void ExpectReadersAgree(const std::string& image, const std::vector<Expected>& joliet,
                            const std::vector<Expected>& udf = {})
    {
        const std::string scratch = m_dir / "scratch";
        MakeFolders(scratch);
        ImageToRead read;
        read.image = image;
        read.kind = udf.empty() ? FS_JOLIET : FS_UDF_BRIDGE;
        read.joliet = joliet;
        read.udf = udf;
        read.scratch = scratch;
        std::vector<Read> reads;
        for (const Read& r : AllReads(read, {"xorriso", "7zz", "pycdlib"}))
            if (r.view != View::ISO)
                reads.push_back(r);
        EXPECT_EQ(ReadBack(read, reads), "");
    }

    TempFolder m_dir{"zorvane-long-names"};
};

std::vector<std::string> SplitIntoLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string Utf8Repeat(const std::string& unit, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

}  // namespace

// --joliet-long: Joliet names of 65 to 103 units, ASCII and beyond, are
// stored whole; 104 units are still refused, as 65 are without the option.
TEST_F(LongNamesTest, JolietLongStoresNamesUpTo103Units)
{
    std::vector<Expected> joliet;
    AddFile(std::string(61, 'a') + ".txt", std::string(61, 'a') + ".txt", 1, &joliet);               // 65
    AddFile(std::string(99, 'b') + ".txt", std::string(99, 'b') + ".txt", 2, &joliet);               // 103
    AddFile(Utf8Repeat("é", 96) + ".flac", Utf8Repeat("é", 96) + ".flac", 3, &joliet);               // 101
    joliet.insert(joliet.begin(), Expected{"/" + std::string(80, 'D'), m_dir / ("src/" + std::string(80, 'D')), true, 0});
    AddFile(std::string(80, 'D') + "/inner.txt", std::string(80, 'D') + "/inner.txt", 4, &joliet);
    const std::string image = m_dir / "long.iso";
    const ProcessResult built = RunProcess({ZorvaneBinary(), "--joliet-long", m_dir / "src", image}, nullptr, ENGLISH);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ExpectReadersAgree(image, joliet);
    const ProcessResult verify = RunZorvane({"--verify", image, m_dir / "src"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;

    // Without the option the 64-unit limit holds; with it, 103.
    const ProcessResult plain = RunProcess({ZorvaneBinary(), m_dir / "src", m_dir / "plain.iso"}, nullptr, ENGLISH);
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find("The file name is longer than 64 characters."), std::string::npos) << plain.err;
    MakeFile(m_dir / ("src/" + std::string(100, 'c') + ".txt"), "104 units");
    const ProcessResult over =
        RunProcess({ZorvaneBinary(), "--joliet-long", m_dir / "src", m_dir / "over.iso"}, nullptr, ENGLISH);
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_EQ(over.err, "zorvane: " + std::string(100, 'c') + ".txt: The file name is longer than 103 characters.\n"
                        "zorvane: The image file could not be created.\n");
}

// --joliet-truncate: each name too long for Joliet gets its first units and
// its extension, with "~N" where that alone would collide (also with a name
// that was short already, letter case aside); the UDF tree keeps every full
// name; the shortened names are listed; --verify pairs them.
TEST_F(LongNamesTest, JolietTruncateGivesUniqueShortNamesAndUdfKeepsTheFullOnes)
{
    const std::string head(60, 'x');  // 60 + ".flac" = 65: one unit too many
    std::vector<Expected> joliet;
    std::vector<Expected> udf;
    struct Name {
        std::string full;
        std::string shortened;  // "" when it fits
    };
    const Name names[] = {
        {head + "1.flac", head.substr(0, 59) + ".flac"},
        {head + "2.flac", head.substr(0, 57) + "~1.flac"},
        {head + "3.flac", head.substr(0, 57) + "~2.flac"},
        {head.substr(0, 57) + "~3.FLAC", ""},  // a short name the shortening must not take
        {head + "4.flac", head.substr(0, 57) + "~4.flac"},
        {std::string(120, 'n'), std::string(64, 'n')},  // no extension
        {std::string(70, 'e') + ".an-extension-too-long-to-keep", std::string(70, 'e').substr(0, 64)},
    };
    uint32_t seed = 1;
    for (const Name& n : names) {
        AddFile(n.full, n.shortened.empty() ? n.full : n.shortened, seed, &joliet);
        udf.push_back(Expected{"/" + n.full, joliet.back().sourcePath, false, joliet.back().size});
        ++seed;
    }
    // A folder too: its name shortened, its children's kept.
    const std::string folder = "A folder whose name is rather too long for Joliet to hold it whole";
    const std::string folderShort = folder.substr(0, 64);
    joliet.push_back(Expected{"/" + folderShort, m_dir / ("src/" + folder), true, 0});
    udf.push_back(Expected{"/" + folder, m_dir / ("src/" + folder), true, 0});
    AddFile(folder + "/inner.txt", folderShort + "/inner.txt", 20, &joliet);
    udf.push_back(Expected{"/" + folder + "/inner.txt", joliet.back().sourcePath, false, joliet.back().size});

    const std::string image = m_dir / "bridge.iso";
    const ProcessResult built =
        RunProcess({ZorvaneBinary(), "--kind", "bridge", "--joliet-truncate", m_dir / "src", image}, nullptr, ENGLISH);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::set<std::string> listed;
    for (const Expected& e : joliet)
        if (e.viewPath.find("/inner.txt") == std::string::npos &&
            e.sourcePath.substr(e.sourcePath.rfind('/') + 1) != e.viewPath.substr(1))
            listed.insert(e.sourcePath + ": Joliet name shortened to " + e.viewPath.substr(1));
    listed.insert("The image has been created.");
    std::set<std::string> printed;
    for (const std::string& line : SplitIntoLines(built.err))
        printed.insert(line.compare(0, 9, "zorvane: ") == 0 ? line.substr(9) : line);
    EXPECT_EQ(printed, listed);
    ExpectReadersAgree(image, joliet, udf);
    const ProcessResult verify = RunZorvane({"--verify", image, m_dir / "src"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
}
