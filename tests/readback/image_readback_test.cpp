// Images of real trees, written by the command line and read back by
// readers nobody here wrote: every file byte for byte under its long name
// (Joliet, UDF) or its 8.3 name (ISO 9660), and no reader complains.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "writer/image_builder.h"
#include "support/fixture_tree.h"
#include "support/oracles.h"
#include "support/reference_image.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

constexpr int64_t TREE_TIME = 1262304000;  // 2010-01-01 00:00:00 UTC

// The tree of awkward cases that every kind must carry.
void MakeRichTree(const std::string& src, bool udfNames)
{
    MakePatternFile(src + "/a.txt", 100, 1);
    MakePatternFile(src + "/empty.bin", 0, 2);
    MakePatternFile(src + "/s2048.dat", 2048, 3);
    MakePatternFile(src + "/s2049.dat", 2049, 4);
    MakePatternFile(src + "/s5000.dat", 5000, 5);
    MakePatternFile(src + "/日本語フォルダ/ファイル名.txt", 1234, 6);
    MakePatternFile(src + "/日本語フォルダ/深い階層/もっと深い/データ.bin", 3000, 7);
    MakePatternFile(src + "/nested/level1/level2/level3/leaf.txt", 77, 8);
    MakeFolders(src + "/nested/empty folder");
    MakePatternFile(src + "/" + std::string(60, 'n') + ".txt", 640, 9);      // 64 characters
    MakePatternFile(src + "/" + std::string(64, 'F') + "/inner.txt", 10, 10);  // folder of 64
    std::string kana;
    for (int i = 0; i < 60; ++i)
        kana += "あ";
    MakePatternFile(src + "/" + kana + ".txt", 64, 11);  // 64 UCS-2 characters
    // Enough long names that the ISO 9660 and Joliet extents take several
    // sectors and the UDF identifier stream several blocks.
    for (int i = 0; i < 60; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "/wide/a rather long file name for the folder extents %02d.txt", i);
        MakePatternFile(src + name, uint64_t(i) * 37, 100 + uint32_t(i));
    }
    if (udfNames) {
        MakePatternFile(src + "/" + std::string(123, 'u') + ".txt", 127, 12);  // 127 characters
        // 127 characters outside ASCII in 254 bytes (a Linux name holds 255).
        std::string accents;
        for (int i = 0; i < 127; ++i)
            accents += "é";
        MakePatternFile(src + "/" + accents, 5, 13);
    }
    RunProcess({"find", src, "-exec", "touch", "-h", "-d", "@" + std::to_string(TREE_TIME), "{}", "+"});
}

unsigned long long PlannedSectors(const std::string& src, int kind)
{
    CImageBuilder image;
    return image.Plan(src, kind) ? image.m_nTotalSectors : 0;
}

class ReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    }

    // Writes the image of m_dir/src with the command line.
    std::string Build(int kind, const std::string& name)
    {
        const std::string image = m_dir / name;
        const ProcessResult r = RunZorvane({"--kind", KindName(kind), m_dir / "src", image});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return image;
    }

    // Every reader on the machine that reads this kind, on every view.
    void CheckAllReaders(int kind, const std::string& image)
    {
        ImageToRead read = ImageOfTree(image, m_dir / "src", kind, m_dir.Path());
        if (read.HasIso()) {
            ASSERT_FALSE(read.iso.empty());
        }
        if (read.HasUdf()) {
            ASSERT_FALSE(read.udf.empty());
        }
        read.totalSectors = PlannedSectors(m_dir / "src", kind);
        EXPECT_EQ(ReadBack(read, AllReads(read, USER_SPACE_READERS)), "");
    }

    TempFolder m_dir{"zorvane-readback"};
};

}  // namespace

TEST_F(ReadBackTest, JolietImageOfARichTree)
{
    MakeRichTree(m_dir / "src", false);
    const std::string image = Build(FS_JOLIET, "joliet.iso");
    EXPECT_EQ(FileSize(image), PlannedSectors(m_dir / "src", FS_JOLIET) * 2048);
    CheckAllReaders(FS_JOLIET, image);
}

TEST_F(ReadBackTest, BridgeImageOfARichTree)
{
    MakeRichTree(m_dir / "src", false);
    const std::string image = Build(FS_UDF_BRIDGE, "bridge.iso");
    EXPECT_EQ(FileSize(image), PlannedSectors(m_dir / "src", FS_UDF_BRIDGE) * 2048);
    CheckAllReaders(FS_UDF_BRIDGE, image);
}

TEST_F(ReadBackTest, UdfImageOfARichTreeWithNamesOf127Characters)
{
    MakeRichTree(m_dir / "src", true);
    const std::string image = Build(FS_UDF, "udf.iso");
    EXPECT_EQ(FileSize(image), PlannedSectors(m_dir / "src", FS_UDF) * 2048);
    CheckAllReaders(FS_UDF, image);
}

// Large sparse files: over 4 GiB (several ISO 9660 sections, several UDF
// extents) for Joliet and the bridge, one byte over the largest UDF
// extent for UDF, and 5 GiB (six extents of long allocation descriptors)
// for UDF 2.50.
// Readers that can stream a file are compared on the fly;
// nothing of this size is held in memory.
namespace {

constexpr uint64_t OVER_4_GIB = (uint64_t(1) << 32) + 3000;
constexpr uint64_t UDF_EXTENT_PLUS_ONE = 0x3FFFF801;
// UDF 2.50: six long allocation descriptors.
constexpr uint64_t FIVE_GIB = uint64_t(5) << 30;

void MakeLargeTree(const std::string& src, uint64_t size)
{
    MakeSparseFile(src + "/big.bin", size, 21, {0xFFFFF800ull, 0x3FFFF800ull, uint64_t(1) << 32});
    MakePatternFile(src + "/small.txt", 3000, 22);
}

}  // namespace

// One case per kind, each a test of its own, so that ctest runs them side
// by side (they are most of the suite's time).
struct LargeCase {
    int kind;
    uint64_t size;
};

void PrintTo(const LargeCase& c, std::ostream* out)
{
    *out << KindName(c.kind) << ", " << c.size << " bytes";
}

class LargeSparseFiles : public ReadBackTest, public ::testing::WithParamInterface<LargeCase> {};

INSTANTIATE_TEST_SUITE_P(ReadBackTest, LargeSparseFiles,
                         ::testing::Values(LargeCase{FS_JOLIET, OVER_4_GIB}, LargeCase{FS_UDF_BRIDGE, OVER_4_GIB},
                                           LargeCase{FS_UDF, UDF_EXTENT_PLUS_ONE}, LargeCase{FS_UDF250, FIVE_GIB}),
                         [](const ::testing::TestParamInfo<LargeCase>& info) { return KindName(info.param.kind); });

TEST_P(LargeSparseFiles, ReadBackByEveryReader)
{
    const LargeCase c = GetParam();
    {
        MakeLargeTree(m_dir / "src", c.size);
        const std::string image = Build(c.kind, std::string("large-") + KindName(c.kind) + ".iso");
        ASSERT_EQ(FileSize(image), PlannedSectors(m_dir / "src", c.kind) * 2048);
        // Our own reader: every section and extent against the folder.
        const ProcessResult verify = RunZorvane({"--verify", image, m_dir / "src"});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        // Listings, pycdlib and udfinfo over the whole tree; the big file
        // streamed out by bsdtar and 7-Zip and listed by xorriso (isoinfo
        // extracts the first section of a multi-extent file alone).
        ImageToRead read = ImageOfTree(image, m_dir / "src", c.kind, m_dir.Path());
        read.totalSectors = PlannedSectors(m_dir / "src", c.kind);
        read.maxExtract = 1 << 20;
        std::vector<Read> reads;
        for (const Read& r : AllReads(read, USER_SPACE_READERS))
            if (r.tool != "xorriso" || r.view == View::JOLIET)
                reads.push_back(r);
        EXPECT_EQ(ReadBack(read, reads), "");
        RemoveTree(image);
    }
}
