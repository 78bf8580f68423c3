// The layout planner on trees made on disk: every sector of the worked
// example for the three kinds, and the rules for extents, files and the UDF
// tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/byte_fields.h"
#include "iso9660/directory_record.h"
#include "layout/planner.h"
#include "core/message_list.h"
#include "support/planner_fixture.h"
#include "layout/extent_kinds.h"
#include "support/hand_tree.h"
#include "support/worked_example.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "iso9660/iso_builder.h"

namespace {

class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override { TakeMessages(); }
    void TearDown() override { TakeMessages(); }

    testsupport::ScopedTimeZone m_zone{hand_tree::TEST_ZONE};

    void MakeWorkedExample()
    {
        tree.File("a.txt", 100);
        tree.Dir("sub");
    }
    const CFileEntry* Find(const CLayoutPlanner& b, const char* name)
    {
        for (const CFileEntry* e : b.m_dirs)
            if (e->m_strName == name)
                return e;
        for (const CFileEntry* e : b.m_files)
            if (e->m_strName == name)
                return e;
        return nullptr;
    }

    PlannerTree tree;
};

// Extents, path tables and files follow each other as planned, and every
// builder's output has exactly the planned size.
void CheckIsoPlanConsistent(const CLayoutPlanner& b)
{
    std::vector<uint8_t> buf(b.m_nBufferSize, 0);
    if (b.m_bIso) {
        EXPECT_EQ(uint32_t(CIsoBuilder(b).BuildIsoPathTableL(buf.data())), b.m_nIsoPathTableSize);
        EXPECT_EQ(uint32_t(CIsoBuilder(b).BuildJolietPathTableL(buf.data())), b.m_nJolietPathTableSize);
    }
    for (bool joliet : {false, true}) {
        if (!b.m_bIso)
            break;
        uint32_t expected = b.m_dirs.front()->DirectorySector(joliet ? HIERARCHY_JOLIET : HIERARCHY_ISO);
        for (const CFileEntry* dir : b.m_dirs) {
            std::fill(buf.begin(), buf.end(), 0);
            unsigned used =
                joliet ? BuildJolietDirectory(*dir, buf.data(), 2048) : BuildIsoDirectory(*dir, buf.data(), 2048);
            uint64_t size = joliet ? dir->m_nJolietSize : dir->m_nIsoSize;
            uint32_t location = dir->DirectorySector(joliet ? HIERARCHY_JOLIET : HIERARCHY_ISO);
            EXPECT_EQ((used + 2047) / 2048 * 2048, size) << dir->GetPath();
            EXPECT_LE(size, b.m_nBufferSize);
            EXPECT_EQ(location, expected) << dir->GetPath();
            expected = location + uint32_t(size / 2048);
        }
    }
}

TEST_F(PlannerTest, WorkedExampleJoliet)
{
    MakeWorkedExample();
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_strSourcePath, tree.Source());
    EXPECT_TRUE(b.m_bIso);
    EXPECT_TRUE(b.m_bJoliet);
    EXPECT_FALSE(b.m_bUdf);
    EXPECT_EQ(b.m_nTotalSectors, 28u);
    EXPECT_EQ(b.GetImageBytes(), 57344u);
    EXPECT_EQ(b.m_nSectorSize, 2048u);
    EXPECT_EQ(b.m_nBufferSize, 2048u);
    EXPECT_EQ(b.m_nIsoPathTableSize, 22u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 19u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_ISO), 20u);
    EXPECT_EQ(b.m_nJolietPathTableSize, 24u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 23u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET), 24u);
    ASSERT_EQ(b.m_dirs.size(), 2u);
    ASSERT_EQ(b.m_files.size(), 1u);
    const CFileEntry& root = b.m_root;
    const CFileEntry* sub = b.m_dirs[1];
    const CFileEntry* file = b.m_files[0];
    EXPECT_EQ(b.m_dirs[0], &root);
    EXPECT_EQ(root.m_nDirNumber, 1);
    EXPECT_EQ(sub->m_nDirNumber, 2);
    EXPECT_EQ(root.DirectorySector(HIERARCHY_ISO), 21u);
    EXPECT_EQ(sub->DirectorySector(HIERARCHY_ISO), 22u);
    EXPECT_EQ(root.DirectorySector(HIERARCHY_JOLIET), 25u);
    EXPECT_EQ(sub->DirectorySector(HIERARCHY_JOLIET), 26u);
    for (const CFileEntry* d : {&root, sub}) {
        EXPECT_EQ(d->m_nIsoSize, 2048u);
        EXPECT_EQ(d->m_nJolietSize, 2048u);
    }
    EXPECT_EQ(file->DataSector(), 27u);
    EXPECT_EQ(file->m_nIsoSize, 100u);
    EXPECT_EQ(b.CheckNames(), 0);
    EXPECT_TRUE(TakeMessages().empty());

    worked_example::CheckIsoStructures(b);
    worked_example::CheckDescriptors(b);
    CheckIsoPlanConsistent(b);
}

// The UDF numbering of the worked example, shared by UDF and UDF Bridge.
void CheckUdfNumbering(const CLayoutPlanner& b)
{
    EXPECT_EQ(b.SectorOf(EXTENT_MAIN_VDS), 32u);
    EXPECT_EQ(b.SectorOf(EXTENT_RESERVE_VDS), 48u);
    EXPECT_EQ(b.SectorOf(EXTENT_INTEGRITY), 64u);
    EXPECT_EQ(b.m_nPartitionStart, 257u);
    EXPECT_EQ(b.m_nPartitionLength, 8u);
    EXPECT_EQ(b.m_nNextUniqueId, 18u);
    ASSERT_EQ(b.m_dirs.size(), 2u);
    ASSERT_EQ(b.m_files.size(), 1u);
    const CFileEntry& root = b.m_root;
    const CFileEntry* sub = b.m_dirs[1];
    const CFileEntry* file = b.m_files[0];
    EXPECT_EQ(root.m_nUdfIcbBlock, 2u);
    EXPECT_EQ(root.UdfStreamBlock(), 3u);
    EXPECT_EQ(root.m_nUdfSize, 140u);  // 40 + 52 + 48
    EXPECT_EQ(root.m_nUniqueId, 0u);
    EXPECT_EQ(root.m_nLinkCount, 2);
    EXPECT_EQ(file->m_nUdfIcbBlock, 4u);
    EXPECT_EQ(file->m_nUniqueId, 16u);
    EXPECT_EQ(file->UdfDataBlock(b.m_nPartitionStart), 7u);
    EXPECT_EQ(file->DataSector(), 264u);
    EXPECT_EQ(file->m_nUdfSize, 100u);
    EXPECT_EQ(file->m_nLinkCount, 1);
    EXPECT_EQ(sub->m_nUdfIcbBlock, 5u);
    EXPECT_EQ(sub->m_nUniqueId, 17u);
    EXPECT_EQ(sub->UdfStreamBlock(), 6u);
    EXPECT_EQ(sub->m_nUdfSize, 40u);
    EXPECT_EQ(sub->m_nLinkCount, 1);
    EXPECT_EQ(b.m_nBufferSize, 2048u);
}

TEST_F(PlannerTest, WorkedExampleUdf)
{
    MakeWorkedExample();
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_FALSE(b.m_bIso);
    EXPECT_FALSE(b.m_bJoliet);
    EXPECT_TRUE(b.m_bUdf);
    EXPECT_EQ(b.m_nTotalSectors, 272u);
    CheckUdfNumbering(b);
    EXPECT_EQ(b.CheckNames(), 0);
}

TEST_F(PlannerTest, WorkedExampleUdfBridge)
{
    MakeWorkedExample();
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF_BRIDGE));
    EXPECT_TRUE(b.m_bIso);
    EXPECT_TRUE(b.m_bJoliet);
    EXPECT_TRUE(b.m_bUdf);
    EXPECT_EQ(b.m_nTotalSectors, 288u);
    CheckUdfNumbering(b);
    const CFileEntry& root = b.m_root;
    const CFileEntry* sub = b.m_dirs[1];
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 265u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET), 266u);
    EXPECT_EQ(root.DirectorySector(HIERARCHY_JOLIET), 267u);
    EXPECT_EQ(sub->DirectorySector(HIERARCHY_JOLIET), 268u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 269u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_ISO), 270u);
    EXPECT_EQ(root.DirectorySector(HIERARCHY_ISO), 271u);
    EXPECT_EQ(sub->DirectorySector(HIERARCHY_ISO), 272u);
    EXPECT_EQ(b.m_files[0]->DataSector(), 264u);
    EXPECT_EQ(b.CheckNames(), 0);
    CheckIsoPlanConsistent(b);
}

TEST_F(PlannerTest, EmptySourceFolder)
{
    const struct {
        int kind;
        uint32_t total;
        uint32_t partitionLength;
    } cases[] = {{FS_JOLIET, 25, 2}, {FS_UDF, 272, 4}, {FS_UDF_BRIDGE, 272, 4}};
    for (const auto& c : cases) {
        CLayoutPlanner b;
        ASSERT_TRUE(b.Plan(tree.Source(), c.kind));
        EXPECT_EQ(b.m_nTotalSectors, c.total) << c.kind;
        EXPECT_TRUE(b.m_root.m_children.empty());
        EXPECT_EQ(b.m_dirs.size(), 1u);
        EXPECT_TRUE(b.m_files.empty());
        EXPECT_EQ(b.m_nIsoPathTableSize, 10u);
        EXPECT_EQ(b.m_nJolietPathTableSize, 10u);
        if (c.kind != FS_JOLIET) {
            EXPECT_EQ(b.m_nPartitionLength, c.partitionLength);
            EXPECT_EQ(b.m_root.UdfStreamBlock(), 3u);  // the root stream at 260
            EXPECT_EQ(b.m_root.m_nUdfSize, 40u);
            EXPECT_EQ(b.m_root.m_nLinkCount, 1);
            EXPECT_EQ(b.m_nNextUniqueId, 16u);
        } else {
            EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_ISO), 21u);
            EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_JOLIET), 24u);
        }
        if (c.kind == FS_UDF_BRIDGE) {
            EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 261u);
            EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_JOLIET), 263u);
            EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 264u);
            EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_ISO), 266u);
        }
    }
}

// The first free sector after the last structure is 320: the tail still
// adds a whole run of 16, ending with the anchor at 335.
TEST_F(PlannerTest, UdfTailAfterMultipleOf16)
{
    // Root File Entry 259, stream 260, the file's File Entry 261, its 58
    // sectors of data 262 to 319.
    tree.File("f.bin", 58 * 2048);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_EQ(b.m_files[0]->UdfDataBlock(b.m_nPartitionStart), 5u);
    EXPECT_EQ(b.m_nPartitionLength, 320u - 257u);
    EXPECT_EQ(b.m_nTotalSectors, 336u);

    PlannerTree other;
    other.File("f.bin", 58 * 2048 - 1);  // still 58 sectors
    ASSERT_TRUE(b.Plan(other.Source(), FS_UDF));
    EXPECT_EQ(b.m_nTotalSectors, 336u);
    other.File("f.bin", 57 * 2048);  // 319 is free: 320 ends the image
    ASSERT_TRUE(b.Plan(other.Source(), FS_UDF));
    EXPECT_EQ(b.m_nTotalSectors, 320u);
}

TEST_F(PlannerTest, FilesTakeWholeSectorsAndEmptyOnesOne)
{
    const struct {
        const char* name;
        uint64_t size;
        uint32_t sectors;
    } files[] = {{"a0", 0, 1}, {"a1", 1, 1}, {"a2", 2048, 1}, {"a3", 2049, 2}, {"a4", 5000, 3}, {"a5", 0, 1}};
    for (const auto& f : files)
        tree.File(f.name, f.size);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF_BRIDGE));
    ASSERT_EQ(b.m_files.size(), 6u);
    uint32_t next = b.m_files[0]->DataSector();
    for (size_t i = 0; i < 6; ++i) {
        const CFileEntry* e = b.m_files[i];
        EXPECT_EQ(e->m_strName, files[i].name);
        EXPECT_EQ(e->DataSector(), next);
        EXPECT_EQ(e->UdfDataBlock(b.m_nPartitionStart), next - 257);
        EXPECT_EQ(e->m_nIsoSize, files[i].size);
        next += files[i].sectors;
    }
    // The bridge's Joliet path tables follow the last file.
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), next);
    EXPECT_EQ(b.m_nPartitionLength, next - 257);
}

// 55 subfolders of 3-character names fill the root's ISO extent to exactly
// 2048 bytes; a 56th needs a second sector.
TEST_F(PlannerTest, ExtentGrowsBySectorsAsRecordsSpill)
{
    for (int i = 0; i < 55; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "D%02d", i);
        tree.Dir(name);
    }
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_root.m_nIsoSize, 2048u);
    EXPECT_EQ(b.m_root.m_nJolietSize, 4096u);  // Joliet records are 40 bytes
    EXPECT_EQ(b.m_dirs[1]->DirectorySector(HIERARCHY_ISO), b.m_root.DirectorySector(HIERARCHY_ISO) + 1);
    CheckIsoPlanConsistent(b);

    tree.Dir("D55");
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_root.m_nIsoSize, 4096u);
    EXPECT_EQ(b.m_dirs[1]->DirectorySector(HIERARCHY_ISO), b.m_root.DirectorySector(HIERARCHY_ISO) + 2);
    EXPECT_EQ(b.m_nBufferSize, 4096u);
    CheckIsoPlanConsistent(b);
}

// 130 subfolders of 8-character names: the ISO path table (2,090 bytes) and
// the Joliet one (3,130 bytes) take two sectors each, and the root's extents
// three (ISO) and four (Joliet) sectors.
TEST_F(PlannerTest, MultiSectorPathTablesAndExtents)
{
    for (int i = 1; i <= 130; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DIR%05d", i);
        tree.Dir(name);
    }
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_nIsoPathTableSize, 2090u);
    EXPECT_EQ(b.m_nJolietPathTableSize, 3130u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_ISO), 19u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_ISO), 21u);
    EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_ISO), 23u);
    EXPECT_EQ(b.m_root.m_nIsoSize, 3u * 2048);
    EXPECT_EQ(b.m_dirs[1]->DirectorySector(HIERARCHY_ISO), 26u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET), 156u);
    EXPECT_EQ(b.SectorOf(EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET), 158u);
    EXPECT_EQ(b.m_root.DirectorySector(HIERARCHY_JOLIET), 160u);
    EXPECT_EQ(b.m_root.m_nJolietSize, 4u * 2048);
    EXPECT_EQ(b.m_dirs[1]->DirectorySector(HIERARCHY_JOLIET), 164u);
    EXPECT_EQ(b.m_nTotalSectors, 294u);
    EXPECT_EQ(b.m_nBufferSize, 4u * 2048);
    CheckIsoPlanConsistent(b);

    // UDF alone: the buffer holds the largest identifier stream only
    // (40 + 130 * 56 bytes), not the tables of the hierarchies not written.
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_EQ(b.m_root.m_nUdfSize, 40u + 130u * 56u);
    EXPECT_EQ(b.m_nBufferSize, 4u * 2048);
    // 259 root File Entry, 260-263 its stream, then a File Entry and a
    // one-block stream per subfolder up to 523; the tail ends at 528.
    EXPECT_EQ(b.m_nPartitionLength, 524u - 257u);
    EXPECT_EQ(b.m_nTotalSectors, 528u);
}

// Nested folders with long and Japanese names: the lists are ordered by
// depth, then path, the directory numbers are positions, and the builders
// agree with the plan.
TEST_F(PlannerTest, NestedTreeListsAndNumbers)
{
    tree.Dir("b");
    tree.Dir("a");
    tree.Dir("a/deep");
    tree.Dir("a/deep/deeper");
    tree.Dir("日本語のフォルダ");
    tree.File("a/deep/deeper/x.txt", 3000);
    tree.File("日本語のフォルダ/ファイル.txt", 10);
    tree.File("b/A name that is rather long for 8.3.text", 1);
    tree.File("top.txt", 0);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF_BRIDGE));
    ASSERT_EQ(b.m_dirs.size(), 6u);
    ASSERT_EQ(b.m_files.size(), 4u);
    for (size_t i = 0; i < b.m_dirs.size(); ++i) {
        EXPECT_EQ(b.m_dirs[i]->m_nDirNumber, i + 1);
        if (i > 0) {
            EXPECT_LE(b.m_dirs[i - 1]->m_nDepth, b.m_dirs[i]->m_nDepth);
        }
    }
    for (size_t i = 1; i < b.m_files.size(); ++i)
        EXPECT_LE(b.m_files[i - 1]->m_nDepth, b.m_files[i]->m_nDepth);
    EXPECT_EQ(b.m_files.back()->m_strName, "x.txt");
    EXPECT_EQ(b.m_dirs.back()->m_strName, "deeper");
    EXPECT_EQ(b.CheckNames(), 0);
    CheckIsoPlanConsistent(b);

    // UDF: every File Entry and stream has its own block, in one run, and
    // the unique ids are 0, then 16 onward without gaps.
    std::vector<bool> used(b.m_nPartitionLength, false);
    auto take = [&used](uint32_t block, uint64_t blocks) {
        for (uint64_t k = 0; k < blocks; ++k) {
            ASSERT_LT(block + k, used.size());
            EXPECT_FALSE(used[block + k]) << block + k;
            used[block + k] = true;
        }
    };
    used[0] = used[1] = true;
    std::vector<bool> ids(16 + 9, false);
    for (const CFileEntry* d : b.m_dirs) {
        take(d->m_nUdfIcbBlock, 1);
        take(d->UdfStreamBlock(), (d->m_nUdfSize + 2047) / 2048);
        ASSERT_LT(d->m_nUniqueId, ids.size());
        ids[d->m_nUniqueId] = true;
        unsigned subfolders = 0;
        for (const CFileEntry* c : d->m_children)
            subfolders += c->m_bDirectory ? 1 : 0;
        EXPECT_EQ(d->m_nLinkCount, 1 + subfolders);
    }
    for (const CFileEntry* f : b.m_files) {
        take(f->m_nUdfIcbBlock, 1);
        take(f->UdfDataBlock(b.m_nPartitionStart), f->m_nUdfSize ? (f->m_nUdfSize + 2047) / 2048 : 1);
        ASSERT_LT(f->m_nUniqueId, ids.size());
        ids[f->m_nUniqueId] = true;
    }
    for (size_t i = 0; i < used.size(); ++i)
        EXPECT_TRUE(used[i]) << "block " << i;
    EXPECT_TRUE(ids[0]);
    for (size_t i = 16; i < ids.size(); ++i)
        EXPECT_TRUE(ids[i]) << i;
    EXPECT_EQ(b.m_nNextUniqueId, 16u + 9u);
}

// The lists follow the collation of whole paths, also where that differs
// from taking the folders in their own order: "a" sorts before "A", yet
// "A/b" sorts before "a/c", because the letters after the folder names
// differ at a stronger level than the folder names' case.
TEST_F(PlannerTest, ListsFollowWholePathsAcrossFolders)
{
    for (const char* folder : {"a", "A"}) {
        tree.Dir(folder);
        tree.Dir(CString(folder) + "/sub");
    }
    tree.File("a/c", 1);
    tree.File("A/b", 1);
    tree.File("a/sub/c", 1);
    tree.File("A/sub/b", 1);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    auto paths = [&](const CFileEntryArray& list) {
        std::vector<std::string> out;
        for (const CFileEntry* e : list)
            out.push_back(e->GetPath().substr(tree.Source().size()));
        return out;
    };
    ASSERT_LT(CollatePaths(tree.Path("a"), tree.Path("A")), 0);
    EXPECT_EQ(paths(b.m_files), (std::vector<std::string>{"/A/b", "/a/c", "/A/sub/b", "/a/sub/c"}));
    EXPECT_EQ(paths(b.m_dirs), (std::vector<std::string>{"", "/a", "/A", "/a/sub", "/A/sub"}));
    CFileEntryArray again = b.m_files;
    std::reverse(again.begin(), again.end());
    SortEntries(again);
    EXPECT_EQ(again, b.m_files);
}

// A file over 4 GiB: contiguous data, and two records in both hierarchies.
TEST_F(PlannerTest, FileOver4GiBGetsMultiExtentRecords)
{
    const uint64_t size = 5ull << 30;
    tree.File("a.txt", 100);
    if (!tree.File("big.bin", size))
        GTEST_SKIP() << "the file system refuses a sparse file of 5 GiB";
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    ASSERT_EQ(b.m_files.size(), 2u);
    const CFileEntry* big = b.m_files[1];
    ASSERT_EQ(big->m_strName, "big.bin");
    EXPECT_EQ(IsoSectionCount(*big), 2u);
    // 19/20 ISO tables, 21 root, 22/23 Joliet tables, 24 root, 25 a.txt.
    EXPECT_EQ(big->DataSector(), 26u);
    EXPECT_EQ(b.m_nTotalSectors, 26u + uint32_t(size / 2048));
    EXPECT_EQ(b.GetImageBytes(), 26u * 2048 + size);
    EXPECT_EQ(b.CheckNames(), 0);

    std::vector<uint8_t> buf(b.m_nBufferSize, 0);
    ASSERT_EQ(BuildIsoDirectory(b.m_root, buf.data(), 2048), 68u + 40u + 2 * 42u);
    const uint32_t second = 26 + 0xFFFFF800u / 2048;
    worked_example::ExpectRecord(buf.data() + 108, 42, 26, 0xFFFFF800u, 0x80, worked_example::Ascii("big.bin;1"),
                                 big->m_time);
    worked_example::ExpectRecord(buf.data() + 150, 42, second, uint32_t(size - 0xFFFFF800ull), 0x00,
                                 worked_example::Ascii("big.bin;1"), big->m_time);
    std::fill(buf.begin(), buf.end(), 0);
    ASSERT_EQ(BuildJolietDirectory(b.m_root, buf.data(), 2048), 68u + 48u + 2 * 52u);
    worked_example::ExpectRecord(buf.data() + 116, 52, 26, 0xFFFFF800u, 0x80, worked_example::Ucs2("big.bin;1"),
                                 big->m_time);
    worked_example::ExpectRecord(buf.data() + 168, 52, second, uint32_t(size - 0xFFFFF800ull), 0x00,
                                 worked_example::Ucs2("big.bin;1"), big->m_time);
    CheckIsoPlanConsistent(b);
}

TEST_F(PlannerTest, ImageTooLargeFor32BitSectorsIsRefusedByPlan)
{
    // 2^32 sectors of data alone: with the descriptors and tables the image
    // needs more sectors than the 32-bit fields can count.
    if (!tree.File("huge.bin", (1ull << 32) * 2048))
        GTEST_SKIP() << "the file system refuses a sparse file of 8 TiB";
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        CLayoutPlanner b;
        EXPECT_FALSE(b.Plan(tree.Source(), kind)) << kind;
        CStringList messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], LoadText(IDS_IMAGE_TOO_LARGE));
        EXPECT_FALSE(messages[0].empty());
    }
}

TEST_F(PlannerTest, LargestImageThatFitsIsPlanned)
{
    // UDF: 259 root FE, 260 stream, 261 the file's FE, data from 262; the
    // tail ends the image on the next multiple of 16 above the data.
    // 0xFFFFFFF0 sectors in all is the largest multiple of 16 that fits.
    const uint64_t dataSectors = 0xFFFFFFF0ull - 16 - 262;
    if (!tree.File("huge.bin", dataSectors * 2048))
        GTEST_SKIP() << "the file system refuses a sparse file of 8 TiB";
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_EQ(b.m_nTotalSectors, 0xFFFFFFF0u);
    EXPECT_EQ(b.GetImageBytes(), 0xFFFFFFF0ull * 2048);
}

// A missing source is not found; a file is not a folder.
TEST_F(PlannerTest, MissingSourceOrFileSourceIsRefused)
{
    tree.File("plain.txt", 10);
    struct Case {
        CString path;
        const char* text;
    };
    for (const Case& c : {Case{tree.Path("missing"), "フォルダが見つかりません。"},
                          Case{tree.Path("plain.txt"), "フォルダではありません。"},
                          Case{tree.Path("plain.txt") + "/", "フォルダが見つかりません。"}}) {
        CLayoutPlanner b;
        EXPECT_FALSE(b.Plan(c.path, FS_JOLIET)) << c.path;
        CStringList messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u) << c.path;
        EXPECT_EQ(messages[0], c.path + "\n" + c.text);
        EXPECT_TRUE(b.m_root.m_children.empty());
    }
}

TEST_F(PlannerTest, ExcludedImageFileIsLeftOut)
{
    tree.File("a.txt", 100);
    tree.Dir("out");
    tree.File("out/image.iso", 4096);
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_files.size(), 2u);
    b.SetExcludedFile(tree.Path("out/image.iso"));
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    ASSERT_EQ(b.m_files.size(), 1u);
    EXPECT_EQ(b.m_files[0]->m_strName, "a.txt");
    EXPECT_EQ(b.m_dirs.size(), 2u);  // the folder stays
}

TEST_F(PlannerTest, PlanningAgainStartsFromScratch)
{
    MakeWorkedExample();
    CLayoutPlanner b;
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF_BRIDGE));
    ASSERT_TRUE(b.Plan(tree.Source(), FS_JOLIET));
    EXPECT_EQ(b.m_nTotalSectors, 28u);
    EXPECT_EQ(b.m_dirs.size(), 2u);
    EXPECT_EQ(b.m_files.size(), 1u);
    EXPECT_EQ(b.SectorOf(EXTENT_MAIN_VDS), 0u);  // no UDF sequence left of the bridge
    EXPECT_EQ(b.m_nPartitionLength, 2u);
    worked_example::CheckIsoStructures(b);
    ASSERT_TRUE(b.Plan(tree.Source(), FS_UDF));
    EXPECT_EQ(b.m_nTotalSectors, 272u);
    CheckUdfNumbering(b);
}

TEST_F(PlannerTest, ConstructionTakesStandardTimeZone)
{
    m_zone.Set("JST-9");
    { CLayoutPlanner b; }
    EXPECT_EQ(g_nTimeZoneMinutes, 540);
    m_zone.Set("IST-5:30");
    { CLayoutPlanner b; }
    EXPECT_EQ(g_nTimeZoneMinutes, 330);
    m_zone.Set(hand_tree::TEST_ZONE);
    { CLayoutPlanner b; }
    EXPECT_EQ(g_nTimeZoneMinutes, 0);
}

}  // namespace

// The sector map of the worked example in each kind: every structure with
// its first sector, its sectors and its kind, zeros in between.
TEST_F(PlannerTest, SectorMapOfTheWorkedExample)
{
    struct Row {
        uint32_t first;
        uint32_t count;
        ExtentKind kind;
        IsoHierarchyId hierarchy;
    };
    constexpr IsoHierarchyId I = HIERARCHY_ISO;
    constexpr IsoHierarchyId J = HIERARCHY_JOLIET;
    const std::vector<Row> joliet = {
        {0, 16, EXTENT_ZERO, I},          {16, 1, EXTENT_PRIMARY_DESCRIPTOR, I},
        {17, 1, EXTENT_JOLIET_DESCRIPTOR, I}, {18, 1, EXTENT_SET_TERMINATOR, I},
        {19, 1, EXTENT_PATH_TABLE_L, I},  {20, 1, EXTENT_PATH_TABLE_M, I},
        {21, 1, EXTENT_DIRECTORY, I},     {22, 1, EXTENT_DIRECTORY, I},
        {23, 1, EXTENT_PATH_TABLE_L, J},  {24, 1, EXTENT_PATH_TABLE_M, J},
        {25, 1, EXTENT_DIRECTORY, J},     {26, 1, EXTENT_DIRECTORY, J},
        {27, 1, EXTENT_FILE_DATA, I},
    };
    const std::vector<Row> udfFrom32 = {
        {32, 6, EXTENT_MAIN_VDS, I},      {38, 10, EXTENT_ZERO, I},
        {48, 6, EXTENT_RESERVE_VDS, I},   {54, 10, EXTENT_ZERO, I},
        {64, 2, EXTENT_INTEGRITY, I},     {66, 190, EXTENT_ZERO, I},
        {256, 1, EXTENT_ANCHOR, I},       {257, 2, EXTENT_FILE_SET, I},
        {259, 1, EXTENT_FILE_ENTRY, I},   {260, 1, EXTENT_IDENTIFIERS, I},
        {261, 1, EXTENT_FILE_ENTRY, I},   {262, 1, EXTENT_FILE_ENTRY, I},
        {263, 1, EXTENT_IDENTIFIERS, I},  {264, 1, EXTENT_FILE_DATA, I},
    };
    std::vector<Row> udf = {{0, 16, EXTENT_ZERO, I}, {16, 3, EXTENT_RECOGNITION, I}, {19, 13, EXTENT_ZERO, I}};
    udf.insert(udf.end(), udfFrom32.begin(), udfFrom32.end());
    udf.insert(udf.end(), {{265, 6, EXTENT_ZERO, I}, {271, 1, EXTENT_ANCHOR, I}});
    std::vector<Row> bridge(joliet.begin(), joliet.begin() + 4);
    bridge.insert(bridge.end(), {{19, 3, EXTENT_RECOGNITION, I}, {22, 10, EXTENT_ZERO, I}});
    bridge.insert(bridge.end(), udfFrom32.begin(), udfFrom32.end());
    bridge.insert(bridge.end(), {{265, 1, EXTENT_PATH_TABLE_L, J}, {266, 1, EXTENT_PATH_TABLE_M, J},
                                 {267, 1, EXTENT_DIRECTORY, J},    {268, 1, EXTENT_DIRECTORY, J},
                                 {269, 1, EXTENT_PATH_TABLE_L, I}, {270, 1, EXTENT_PATH_TABLE_M, I},
                                 {271, 1, EXTENT_DIRECTORY, I},    {272, 1, EXTENT_DIRECTORY, I},
                                 {273, 14, EXTENT_ZERO, I},        {287, 1, EXTENT_ANCHOR, I}});
    // UDF 2.50: the physical partition from 288; the mirror's entry at its
    // block 0, the mirror's content (file set, entries, streams, zeros to a
    // whole allocation unit of 32) from block 32; the data; the metadata
    // file's entry and, on the next allocation unit, its content.
    std::vector<Row> udf250(udf.begin(), udf.begin() + 10);
    udf250[1].kind = EXTENT_RECOGNITION;
    udf250.insert(udf250.end(), {{257, 31, EXTENT_ZERO, I},           {288, 1, EXTENT_MIRROR_FILE_ENTRY, I},
                                 {289, 31, EXTENT_ZERO, I},           {320, 2, EXTENT_FILE_SET, I},
                                 {322, 1, EXTENT_FILE_ENTRY, I},      {323, 1, EXTENT_IDENTIFIERS, I},
                                 {324, 1, EXTENT_FILE_ENTRY, I},      {325, 1, EXTENT_FILE_ENTRY, I},
                                 {326, 1, EXTENT_IDENTIFIERS, I},     {327, 25, EXTENT_ZERO, I},
                                 {352, 1, EXTENT_FILE_DATA, I},       {353, 1, EXTENT_METADATA_FILE_ENTRY, I},
                                 {354, 30, EXTENT_ZERO, I},           {384, 32, EXTENT_METADATA_FILE, I},
                                 {416, 15, EXTENT_ZERO, I},           {431, 1, EXTENT_ANCHOR, I}});
    const std::pair<int, const std::vector<Row>*> kinds[] = {
        {FS_JOLIET, &joliet}, {FS_UDF, &udf}, {FS_UDF_BRIDGE, &bridge}, {FS_UDF250, &udf250}};

    MakeWorkedExample();
    for (const auto& [kind, rows] : kinds) {
        SCOPED_TRACE(kind);
        CLayoutPlanner b;
        ASSERT_TRUE(b.Plan(tree.Source(), kind));
        ASSERT_EQ(b.m_sectorMap.size(), rows->size());
        for (size_t i = 0; i < rows->size(); ++i) {
            const SectorExtent& e = b.m_sectorMap[i];
            const Row& r = (*rows)[i];
            EXPECT_EQ(e.nFirst, r.first) << i;
            EXPECT_EQ(e.nCount, r.count) << i;
            EXPECT_EQ(e.kind, r.kind) << i;
            if (e.kind == EXTENT_PATH_TABLE_L || e.kind == EXTENT_PATH_TABLE_M || e.kind == EXTENT_DIRECTORY) {
                EXPECT_EQ(e.hierarchy, r.hierarchy) << i;
            }
        }
    }
}

// On a tree with multi-sector tables, extents and streams, the map covers
// every sector once, in order, and each structure lies where the records
// and descriptors of the image say it does.
TEST_F(PlannerTest, SectorMapTilesTheImageWhereTheRecordsPoint)
{
    for (int i = 1; i <= 130; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DIR%05d", i);
        tree.Dir(name);
        std::snprintf(name, sizeof name, "DIR%05d/F.TXT", i);
        tree.File(name, uint64_t(i) * 700);
    }
    tree.File("EMPTY", 0);
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250}) {
        SCOPED_TRACE(kind);
        CLayoutPlanner b;
        ASSERT_TRUE(b.Plan(tree.Source(), kind));
        uint64_t next = 0;
        size_t data = 0;
        std::vector<uint8_t> buffer(b.GetExtentBufferBytes());
        for (const SectorExtent& e : b.m_sectorMap) {
            EXPECT_EQ(e.nFirst, next);
            EXPECT_GT(e.nCount, 0u);
            // Each builder checks that its extent is where the records that
            // point at it say; file data lies at its node's sector.
            if (IsBuiltWhole(e.kind)) {
                std::fill(buffer.begin(), buffer.end(), 0);
                bool built = false;
                EXPECT_NO_THROW(built = BuildExtent(b, e, buffer.data()) != FALSE) << DescribeExtent(b, e);
                EXPECT_TRUE(built) << DescribeExtent(b, e);
            }
            if (e.kind == EXTENT_FILE_DATA) {
                EXPECT_EQ(e.pNode->DataSector(), e.nFirst) << DescribeExtent(b, e);
            }
            data += e.kind == EXTENT_FILE_DATA;
            next = uint64_t(e.nFirst) + e.nCount;
        }
        EXPECT_EQ(next, b.m_nTotalSectors);
        EXPECT_EQ(data, b.m_files.size());
    }
}
