// Directory records and extents of the ISO 9660 and Joliet hierarchies.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/image_plan.h"
#include "iso9660/directory_record.h"
#include "support/hand_tree.h"
#include "support/worked_example.h"

using worked_example::Ascii;
using worked_example::Bytes;
using worked_example::ExpectRecord;
using worked_example::Slice;
using worked_example::Ucs2;

namespace {

class DirectoryRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nTimeZoneMinutes = 0;
        hand_tree::InitRoot(b);
    }
    testsupport::ScopedTimeZone m_zone{hand_tree::TEST_ZONE};
    ImagePlan b;
    std::vector<uint8_t> buf = std::vector<uint8_t>(8192, 0);
};

TEST_F(DirectoryRecordTest, WorkedExampleExtentsAndPathTables)
{
    hand_tree::BuildWorkedExample(b);
    worked_example::CheckIsoStructures(b);
}

TEST_F(DirectoryRecordTest, RecordLengths)
{
    struct Case {
        const char* name;
        const char* shortName;
        bool directory;
        unsigned iso;
        unsigned joliet;
    } cases[] = {
        {"a.txt", "", false, 40, 48},         // 33 + 7, even; 33 + 10 + 4 + 1
        {"sub", "", true, 36, 40},            // 33 + 3, even; 33 + 6 + 1
        {"ab", "", true, 36, 38},             // 33 + 2 + 1 padding
        {"README", "", false, 42, 50},        // README;1
        {"A long name.text", "ALONGN~1.TEX", false, 48, 70},
        {"x", "", false, 36, 40},
    };
    for (const Case& c : cases) {
        CFileEntry* e = hand_tree::Add(&b.m_root, c.name, c.directory, 1, c.shortName);
        EXPECT_EQ(IsoRecordLength(*e), c.iso) << c.name;
        EXPECT_EQ(JolietRecordLength(*e), c.joliet) << c.name;
        uint8_t head[33] = {};
        FillIsoRecord(*e, head);
        EXPECT_EQ(head[0], c.iso) << c.name;
        FillJolietRecord(*e, head);
        EXPECT_EQ(head[0], c.joliet) << c.name;
    }
}

TEST_F(DirectoryRecordTest, FileWithoutExtensionGetsVersionWithoutDot)
{
    hand_tree::Add(&b.m_root, "README", false, 5);
    unsigned used = BuildIsoDirectory(b.m_root, buf.data(), 2048);
    EXPECT_EQ(used, 68u + 42u);
    EXPECT_EQ(buf[68 + 32], 8);
    EXPECT_EQ(Slice(buf.data() + 68 + 33, 8), Ascii("README;1"));
    EXPECT_EQ(buf[68 + 41], 0);  // padding
}

// A folder of 3-character subfolder names: records of 36 bytes, so 55 of
// them end exactly at byte 2048 and the 56th starts the second sector.
TEST_F(DirectoryRecordTest, RecordEndingAtSectorEndStaysAndNextOneSpills)
{
    for (int i = 0; i < 55; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "D%02d", i);
        hand_tree::Add(&b.m_root, name, true, 2048);
    }
    EXPECT_EQ(BuildIsoDirectory(b.m_root, buf.data(), 2048), 2048u);
    EXPECT_EQ(IsoDirectoryLength(b.m_root, 2048), 2048u);
    EXPECT_EQ(buf[2012], 36);
    EXPECT_EQ(Slice(buf.data() + 2012 + 33, 3), Ascii("D54"));

    hand_tree::Add(&b.m_root, "D55", true, 2048);
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_EQ(BuildIsoDirectory(b.m_root, buf.data(), 2048), 2048u + 36u);
    EXPECT_EQ(IsoDirectoryLength(b.m_root, 2048), 2048u + 36u);
    EXPECT_EQ(buf[2048], 36);
    EXPECT_EQ(Slice(buf.data() + 2048 + 33, 3), Ascii("D55"));
}

// ISO records of 48 bytes (12-byte 8.3 names): 41 fit after the two dot
// records (ending at 2036); the 42nd starts at 2048 and 2036 to 2047 stay 0.
TEST_F(DirectoryRecordTest, RecordCrossingSectorEndMovesToNextSector)
{
    for (int i = 0; i < 42; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "F%07d.TXT", i);
        hand_tree::Add(&b.m_root, name, false, 10);
    }
    std::fill(buf.begin(), buf.end(), 0xEE);
    std::fill(buf.begin(), buf.begin() + 4096, 0);
    EXPECT_EQ(BuildIsoDirectory(b.m_root, buf.data(), 2048), 2048u + 48u);
    EXPECT_EQ(IsoDirectoryLength(b.m_root, 2048), 2048u + 48u);
    EXPECT_EQ(buf[68 + 40 * 48], 48);
    for (int i = 2036; i < 2048; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[2048], 48);
    EXPECT_EQ(Slice(buf.data() + 2048 + 33, 14), Ascii("F0000041.TXT;1"));
    EXPECT_EQ(buf[2096], 0);

    // Joliet records of these names are 62 bytes: 31 fit (ending at 1990),
    // the 32nd starts the second sector.
    std::fill(buf.begin(), buf.begin() + 4096, 0);
    EXPECT_EQ(BuildJolietDirectory(b.m_root, buf.data(), 2048), 2048u + 11u * 62u);
    EXPECT_EQ(JolietDirectoryLength(b.m_root, 2048), 2048u + 11u * 62u);
    EXPECT_EQ(buf[68 + 30 * 62], 62);
    for (int i = 1990; i < 2048; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[2048], 62);
    EXPECT_EQ(Slice(buf.data() + 2048 + 33, 24), Ucs2("F0000031.TXT"));
}

TEST_F(DirectoryRecordTest, HiddenRootFlagsOnlyTheRootsRecords)
{
    hand_tree::BuildWorkedExample(b);
    b.m_root.m_bHidden = TRUE;
    BuildIsoDirectory(b.m_root, buf.data(), 2048);
    EXPECT_EQ(buf[25], 0x03);
    EXPECT_EQ(buf[34 + 25], 0x03);
    EXPECT_EQ(buf[68 + 25], 0x00);
    EXPECT_EQ(buf[108 + 25], 0x02);
    std::fill(buf.begin(), buf.end(), 0);
    BuildJolietDirectory(*b.m_dirs[1], buf.data(), 2048);
    EXPECT_EQ(buf[25], 0x02);
    EXPECT_EQ(buf[34 + 25], 0x03);  // sub's parent is the root
}

struct SectionCase {
    uint64_t size;
    std::vector<uint32_t> lengths;  // of each record, in order
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class MultiExtentTest : public DirectoryRecordTest, public ::testing::WithParamInterface<SectionCase> {};

// A file of ISO_MAX_SECTION bytes or less has one record; a larger one has
// one record per section, all but the last of ISO_MAX_SECTION bytes and
// flagged 0x80, each section starting where the previous one ends.
TEST_P(MultiExtentTest, RecordsOfEverySection)
{
    const SectionCase& c = GetParam();
    CFileEntry* big = hand_tree::Add(&b.m_root, "big.bin", false, c.size);
    CFileEntry* after = hand_tree::Add(&b.m_root, "z.txt", false, 1);
    big->SetDataSector(1000);
    after->SetDataSector(999);
    ASSERT_EQ(IsoSectionCount(*big), c.lengths.size());
    const unsigned sections = unsigned(c.lengths.size());

    for (bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "Joliet" : "ISO");
        std::fill(buf.begin(), buf.end(), 0);
        unsigned r = joliet ? JolietRecordLength(*big) : IsoRecordLength(*big);
        unsigned used = joliet ? BuildJolietDirectory(b.m_root, buf.data(), 2048)
                               : BuildIsoDirectory(b.m_root, buf.data(), 2048);
        unsigned rAfter = joliet ? JolietRecordLength(*after) : IsoRecordLength(*after);
        EXPECT_EQ(used, 68 + sections * r + rAfter);
        EXPECT_EQ(used, joliet ? JolietDirectoryLength(b.m_root, 2048) : IsoDirectoryLength(b.m_root, 2048));
        Bytes id = joliet ? Ucs2("big.bin;1") : Ascii("big.bin;1");
        uint32_t location = 1000;
        uint64_t total = 0;
        for (unsigned k = 0; k < sections; ++k) {
            SCOPED_TRACE(k);
            const uint8_t* rec = buf.data() + 68 + k * r;
            uint8_t flags = k + 1 < sections ? 0x80 : 0x00;
            ExpectRecord(rec, r, location, c.lengths[k], flags, id, big->m_time);
            if (k + 1 < sections) {
                EXPECT_EQ(c.lengths[k] % 2048, 0u);
            }
            location += c.lengths[k] / 2048;
            total += c.lengths[k];
        }
        EXPECT_EQ(total, c.size);
        const uint8_t* last = buf.data() + 68 + sections * r;
        EXPECT_EQ(GetLE32(last + 2), 999u);  // the next file's record follows
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MultiExtentTest,
    ::testing::Values(SectionCase{0, {0}}, SectionCase{0xFFFFF800ull, {0xFFFFF800u}},
                      SectionCase{0xFFFFF801ull, {0xFFFFF800u, 1}},
                      SectionCase{5ull << 30, {0xFFFFF800u, uint32_t((5ull << 30) - 0xFFFFF800ull)}},
                      SectionCase{2 * 0xFFFFF800ull + 4096, {0xFFFFF800u, 0xFFFFF800u, 4096}}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return std::to_string(info.param.size) + "_bytes"; });

// The records of a multi-extent file obey the sector rule one by one: they
// may straddle two sectors of the extent, each record whole in one.
TEST_F(DirectoryRecordTest, MultiExtentRecordsSpillLikeOthers)
{
    // 40 records of 48 bytes end at 1988; of the big file's three records of
    // 42 bytes the first still fits (ending at 2030), the second would end at
    // 2072 and starts the second sector, the third follows it.
    for (int i = 0; i < 40; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "A%07d.TXT", i);
        hand_tree::Add(&b.m_root, name, false, 10);
    }
    CFileEntry* big = hand_tree::Add(&b.m_root, "BIGFILE", false, 2 * 0xFFFFF800ull + 1);
    ASSERT_EQ(IsoSectionCount(*big), 3u);
    EXPECT_EQ(BuildIsoDirectory(b.m_root, buf.data(), 2048), 2048u + 2 * 42u);
    EXPECT_EQ(buf[1988], 42);
    EXPECT_EQ(buf[1988 + 25], 0x80);
    for (int i = 2030; i < 2048; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[2048], 42);
    EXPECT_EQ(buf[2048 + 25], 0x80);
    EXPECT_EQ(buf[2048 + 42 + 25], 0x00);
    EXPECT_EQ(GetLE32(buf.data() + 2048 + 42 + 10), 1u);
    EXPECT_EQ(GetLE32(buf.data() + 2048 + 42 + 2), big->DataSector() + 2 * (0xFFFFF800u / 2048));
}

}  // namespace
