// The Rock Ridge continuation areas as the planner places them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "core/sector_map.h"
#include "core/volume_settings.h"
#include "iso9660/rock_ridge.h"
#include "layout/planner.h"
#include "support/planner_fixture.h"

// With Rock Ridge every folder whose records overflow gets its continuation
// extent right after its directory extent, in the map, built by the same
// rule that sized it; without it the map has none and is unchanged.
TEST(RockRidgePlan, ContinuationExtentsInTheMap)
{
    PlannerTree tree;
    tree.Dir("sub");
    tree.File("sub/" + std::string(60, 'f'), 10);
    // A stored link whose target needs more than the record's room.
    const std::string target = std::string(150, 't') + "/" + std::string(150, 'u');
    ASSERT_EQ(::symlink(target.c_str(), tree.Path("sub/link").c_str()), 0);
    tree.File("short.txt", 1);
    auto plan = [&](uint16_t rockRidge, int kind, std::vector<SectorExtent>* map) {
        g_volumeSettings.m_nRockRidge = rockRidge;
        g_volumeSettings.m_bStoreLinks = rockRidge != ROCK_RIDGE_OFF;
        CLayoutPlanner image;
        const CStepOutcome ok = image.Plan(tree.Source(), kind);
        g_volumeSettings.m_nRockRidge = ROCK_RIDGE_OFF;
        g_volumeSettings.m_bStoreLinks = false;
        EXPECT_TRUE(ok);
        EXPECT_EQ(image.CheckNames(), 0);
        *map = image.m_sectorMap;
        std::vector<uint8_t> buffer(image.GetExtentBufferBytes());
        for (const SectorExtent& e : image.m_sectorMap) {
            if (e.kind == EXTENT_ZERO || e.kind == EXTENT_FILE_DATA)
                continue;
            std::fill(buffer.begin(), buffer.end(), 0);
            EXPECT_TRUE(image.BuildExtent(e, buffer.data())) << int(e.kind);
        }
        return image.m_nTotalSectors;
    };
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        SCOPED_TRACE(kind);
        std::vector<SectorExtent> plain, rr;
        plan(ROCK_RIDGE_OFF, kind, &plain);
        plan(ROCK_RIDGE_AS_FOUND, kind, &rr);
        size_t continuations = 0;
        for (size_t i = 0; i < rr.size(); ++i) {
            if (rr[i].kind != EXTENT_SUSP_CONTINUATION)
                continue;
            ++continuations;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(rr[i - 1].kind, EXTENT_DIRECTORY);
            EXPECT_EQ(rr[i - 1].pNode, rr[i].pNode);
            EXPECT_EQ(rr[i - 1].hierarchy, HIERARCHY_ISO);
        }
        // The root's (ER) and sub's (the link's target).
        EXPECT_EQ(continuations, 2u);
        // A reader that reads forward (libarchive) reads a continuation area
        // only before the data of the files: every ISO 9660 folder and area
        // lies before the first file's data, also in a bridge image.
        uint32_t firstData = UINT32_MAX, lastIso = 0;
        for (const SectorExtent& e : rr) {
            if (e.kind == EXTENT_FILE_DATA)
                firstData = std::min(firstData, e.nFirst);
            if (e.hierarchy == HIERARCHY_ISO && (e.kind == EXTENT_DIRECTORY || e.kind == EXTENT_SUSP_CONTINUATION))
                lastIso = std::max(lastIso, e.nFirst + e.nCount);
        }
        EXPECT_LE(lastIso, firstData);
        for (const SectorExtent& e : plain)
            EXPECT_NE(e.kind, EXTENT_SUSP_CONTINUATION);
    }
}

// The planner sizes the records by measuring their entries, the writer
// writes them straight into a record that holds them, or composes them for
// sharing out: all must give the same entries of the same lengths, for
// every record of a tree of names and link targets on both sides of every
// length at which an entry continues or a record overflows.
TEST(RockRidgePlan, MeasuredEntriesAreTheComposedOnes)
{
    PlannerTree tree;
    tree.Dir("sub");
    for (size_t length : {1, 8, 12, 60, 180, 200, 249, 250, 251, 255})
        tree.File("sub/" + std::string(length, 'n'), length);
    std::string components, parents;
    for (int i = 0; i < 84; ++i)
        components += "x/";
    for (int i = 0; i < 130; ++i)
        parents += "../";
    const std::string targets[] = {"a", "/abs/path", std::string(150, 't') + "/" + std::string(150, 'u'),
                                   components + "y", parents, "../../w/./", std::string(300, 'c')};
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i)
        ASSERT_EQ(::symlink(targets[i].c_str(), tree.Path("sub/link" + std::to_string(i)).c_str()), 0);
    g_volumeSettings.m_nRockRidge = ROCK_RIDGE_AS_FOUND;
    g_volumeSettings.m_bStoreLinks = true;
    CLayoutPlanner image;
    const CStepOutcome ok = image.Plan(tree.Source(), FS_JOLIET);
    g_volumeSettings.m_nRockRidge = ROCK_RIDGE_OFF;
    g_volumeSettings.m_bStoreLinks = false;
    ASSERT_TRUE(ok);

    auto lengths = [](const CSystemUseEntries& entries) {
        std::vector<unsigned> out;
        for (size_t i = 0; i < entries.Count(); ++i)
            out.push_back(entries.Length(i));
        return out;
    };
    CSystemUseEntries composed, measured;
    size_t records = 0;
    auto compare = [&](const CFileEntry& node, RockRidgeRecord record) {
        SCOPED_TRACE(std::string(node.m_strName.view()) + " " + std::to_string(int(record)));
        for (bool rational : {false, true}) {
            ComposeRockRidge(composed, node, record, rational);
            MeasureRockRidge(measured, node, record);
            EXPECT_EQ(lengths(measured), lengths(composed));
            EXPECT_EQ(measured.TotalLength(), composed.TotalLength());
            EXPECT_EQ(RockRidgeLength(node, record), composed.TotalLength());
            // Written one after the other, the same bytes: composed with what
            // the records before left in the memo, written with a new one.
            std::vector<uint8_t> written(composed.TotalLength() + 1, 0xEE);
            CSystemUseEntries::EntryMemo fresh;
            EXPECT_EQ(WriteRockRidge(written.data(), node, record, rational, fresh), composed.TotalLength());
            EXPECT_EQ(written.back(), 0xEE);
            written.pop_back();
            std::vector<uint8_t> joined;
            for (size_t i = 0; i < composed.Count(); ++i)
                joined.insert(joined.end(), composed.Entry(i), composed.Entry(i) + composed.Length(i));
            EXPECT_EQ(written, joined);
        }
        ++records;
    };
    for (const CFileEntry* dir : image.m_dirs) {
        compare(*dir, dir->m_pParent ? RR_DOT : RR_ROOT_SELF);
        for (const CFileEntry* child : dir->m_children)
            compare(*child, RR_NAMED);
    }
    EXPECT_EQ(records, 3u + 10 + 7);  // the root's ".", sub's record and its ".", its entries
}
