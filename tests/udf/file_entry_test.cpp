// File Entries, File Identifier Descriptors and directory streams.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/image_plan.h"
#include "platform/check.h"
#include "support/hand_tree.h"
#include "support/udf_checks.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_structure_fields.h"
#include "udf/file_identifier.h"
#include "support/byte_compare.h"

namespace {

constexpr uint32_t S = 2048;

std::string Hex(const uint8_t* p, size_t n) { return testsupport::HexBytes(p, n); }

// A test name made of the letters and digits of a description.
std::string TestName(const std::string& what)
{
    std::string name;
    bool upper = true;
    for (char c : what) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

class UdfFileEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nTimeZoneMinutes = 540;
        m_root.reset(hand_tree::UdfNode(nullptr, "root", true));
        m_root->m_nUdfIcbBlock = 2;  // its stream at block 3
    }

    // A file of the given size whose File Entry is at block 4 and whose data
    // begins at block 10.
    CFileEntry* File(uint64_t size, const std::string& name = "f.bin")
    {
        CFileEntry* f = hand_tree::UdfNode(m_root.get(), name, false, size);
        f->m_nUdfIcbBlock = 4;
        f->SetDataSector(PARTITION_START + 10);
        f->m_nUniqueId = 16;
        return f;
    }

    std::vector<uint8_t> Build(const CFileEntry* node, uint32_t* pLength = nullptr)
    {
        std::vector<uint8_t> block(S, 0xEE);
        const uint32_t length = BuildFileEntry(*node, PARTITION_START, block.data(), S);
        if (pLength)
            *pLength = length;
        return block;
    }

    testsupport::ScopedTimeZone m_zone{"JST-9"};
    std::unique_ptr<CFileEntry> m_root;
};

TEST_F(UdfFileEntryTest, ExtendedAttributeChecksumsAreConstants)
{
    const std::vector<uint8_t> fe = Build(File(100));
    // The two attributes after the 24-byte header (the first 52 bytes
    // long); each one's header checksum opens its implementation use.
    const uint8_t* ea = fe.data() + FE_EXTENDED_ATTRIBUTES;
    const uint8_t* a1 = ea + 24;
    const uint8_t* a2 = a1 + 52;
    uint32_t sum1 = 0, sum2 = 0;
    for (int i = 0; i < IUEA_HEADER_LENGTH; ++i) {
        sum1 += a1[i];
        sum2 += a2[i];
    }
    EXPECT_EQ(sum1, 1377u);
    EXPECT_EQ(sum2, 1353u);
    EXPECT_EQ(GetLE16(a1 + IUEA_IMPLEMENTATION_USE), 0x0561);
    EXPECT_EQ(GetLE16(a2 + IUEA_IMPLEMENTATION_USE), 0x0549);
    EXPECT_TRUE(IsUdfTag(ea, 262, 4, 24));
    EXPECT_EQ(GetLE16(ea + TAG_DESCRIPTOR_CRC_LENGTH), 8) << "the header's CRC covers its two locations";
}

TEST_F(UdfFileEntryTest, TimesComeFromTheEntryTimeInLocalTime)
{
    const std::vector<uint8_t> fe = Build(File(1));
    // 1263394800: 2010-01-14 00:00:00 in Tokyo.
    EXPECT_EQ(Hex(fe.data() + 72, 12), "1C 12 DA 07 01 0E 00 00 00 00 00 00");
    EXPECT_EQ(Hex(fe.data() + 84, 12), Hex(fe.data() + 72, 12));
    EXPECT_EQ(Hex(fe.data() + 96, 12), Hex(fe.data() + 72, 12));
}

TEST_F(UdfFileEntryTest, TimeBefore1970AndFarFutureGiveSoundTimestamps)
{
    CFileEntry* f = File(1);
    m_zone.Set("UTC0");
    g_nTimeZoneMinutes = 0;
    f->m_time = CTime(-86400);  // 1969-12-31
    std::vector<uint8_t> fe = Build(f);
    EXPECT_EQ(Hex(fe.data() + 72, 12), "00 10 B1 07 0C 1F 00 00 00 00 00 00");
    EXPECT_TRUE(IsUdfTag(fe.data(), 261, 4, 316));
    f->m_time = CTime(INT64_MAX);
    fe = Build(f);
    EXPECT_EQ(Hex(fe.data() + 72, 12), "00 10 0F 27 0C 1F 17 3B 3B 00 00 00");
}

struct ExtentCase {
    const char* what;
    uint64_t size;
    std::vector<std::pair<uint32_t, uint32_t>> extents;  // data begins at block 10
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.what; }

class UdfExtentTest : public UdfFileEntryTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(UdfExtentTest, AllocationDescriptors)
{
    const ExtentCase& c = GetParam();
    uint32_t length = 0;
    const std::vector<uint8_t> fe = Build(File(c.size), &length);
    EXPECT_EQ(length, 308 + 8 * c.extents.size());
    CheckUdfFileEntry(fe.data(), {4, false, 1, c.size, 16, c.extents});
    // Back to back: each extent begins where the previous one ends.
    uint64_t total = 0;
    for (size_t i = 0; i < c.extents.size(); ++i) {
        EXPECT_EQ(c.extents[i].second, 10 + total / S) << i;
        total += c.extents[i].first;
    }
    EXPECT_EQ(total, c.size);
}

constexpr uint32_t MAX = 0x3FFFF800;
constexpr uint32_t MAX_BLOCKS = MAX / S;  // 524287

std::vector<std::pair<uint32_t, uint32_t>> FullExtents(int count, uint32_t lastLength)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (int i = 0; i < count; ++i)
        v.push_back({MAX, 10 + uint32_t(i) * MAX_BLOCKS});
    if (lastLength)
        v.push_back({lastLength, 10 + uint32_t(count) * MAX_BLOCKS});
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, UdfExtentTest,
    ::testing::Values(ExtentCase{"empty", 0, {{0, 10}}}, ExtentCase{"one byte", 1, {{1, 10}}},
                      ExtentCase{"largest single extent", MAX, {{MAX, 10}}},
                      ExtentCase{"one byte over", uint64_t(MAX) + 1, {{MAX, 10}, {1, 10 + MAX_BLOCKS}}},
                      ExtentCase{"4 GiB", uint64_t(4) << 30, FullExtents(4, 4 * 2048)},
                      ExtentCase{"5 GiB plus one", (uint64_t(5) << 30) + 1, FullExtents(5, 5 * 2048 + 1)},
                      ExtentCase{"the largest file", uint64_t(217) * MAX, FullExtents(217, 0)}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return TestName(info.param.what); });

TEST_F(UdfFileEntryTest, EmptyFile)
{
    uint32_t length = 0;
    const std::vector<uint8_t> fe = Build(File(0), &length);
    EXPECT_EQ(length, 316u);
    EXPECT_EQ(GetLE16(fe.data() + TAG_DESCRIPTOR_CRC_LENGTH), 300);
    EXPECT_EQ(GetLE64(fe.data() + FE_LOGICAL_BLOCKS_RECORDED), 0u) << "Logical Blocks Recorded";
    EXPECT_EQ(GetLE32(fe.data() + FE_LENGTH_OF_ALLOCATION_DESCRIPTORS), 8u);
}

TEST_F(UdfFileEntryTest, OneByteOverTheLargestExtent)
{
    uint32_t length = 0;
    const std::vector<uint8_t> fe = Build(File(0x3FFFF801), &length);
    EXPECT_EQ(length, 324u);
    EXPECT_EQ(GetLE64(fe.data() + FE_LOGICAL_BLOCKS_RECORDED), 524288u);
    EXPECT_EQ(Hex(fe.data() + 308, 16), "00 F8 FF 3F 0A 00 00 00 01 00 00 00 09 00 08 00");
}

TEST_F(UdfFileEntryTest, LargestFileFillsTheBlockAndNoMore)
{
    uint32_t length = 0;
    const std::vector<uint8_t> fe = Build(File(UDF_MAX_FILE_SIZE), &length);
    EXPECT_EQ(length, 308u + 8 * 217);
    EXPECT_LE(length, S);
    EXPECT_TRUE(IsUdfTag(fe.data(), 261, 4, length));
}

// The planner refuses such a file; should one reach the builder, that is an
// internal error (in every build), and nothing is written past the block.
TEST_F(UdfFileEntryTest, TooLargeFileNeverWritesPastTheBlock)
{
    std::vector<uint8_t> area(2 * S, 0xEE);
    const CFileEntry* f = File(UDF_MAX_FILE_SIZE + 1);
    try {
        BuildFileEntry(*f, PARTITION_START, area.data(), S);
        ADD_FAILURE() << "no internal error";
    } catch (const CInternalError& e) {
        EXPECT_STREQ(e.m_pszFile, "udf/file_entry_descriptor.cpp");
        EXPECT_STREQ(e.what(), "UdfExtentCount(node.m_nUdfSize) <= room");
    }
    for (uint32_t i = S; i < 2 * S; ++i)
        ASSERT_EQ(area[i], 0xEE) << i;
}

TEST_F(UdfFileEntryTest, EmptyFolder)
{
    CFileEntry* sub = hand_tree::UdfNode(m_root.get(), "sub", true);
    sub->m_nUdfIcbBlock = 5;  // its stream at block 6
    sub->m_nUniqueId = 17;
    hand_tree::SizeStream(sub);
    EXPECT_EQ(sub->m_nUdfSize, 40u);
    CheckUdfFileEntry(Build(sub).data(), {5, true, 1, 40, 17, {{40, 6}}});
    std::vector<uint8_t> stream(S, 0);
    EXPECT_EQ(BuildDirectoryStream(*sub, stream.data(), S), 40u);
    CheckUdfDirectoryStream(stream.data(), 40, {{0, 6, 0x0A, 2, 0, {}}});
}

TEST_F(UdfFileEntryTest, FileHasNoDirectoryStream)
{
    std::vector<uint8_t> stream(S, 0xEE);
    EXPECT_EQ(BuildDirectoryStream(*File(10), stream.data(), S), 0u);
    EXPECT_EQ(stream[0], 0xEE);
}

struct FidCase {
    std::string name;
    uint32_t identifierBytes;
    uint32_t padded;
};

void PrintTo(const FidCase& c, std::ostream* os) { *os << c.identifierBytes << "-byte identifier"; }

class UdfFidLengthTest : public UdfFileEntryTest, public ::testing::WithParamInterface<FidCase> {};

TEST_P(UdfFidLengthTest, PaddingAndBytes)
{
    const FidCase& c = GetParam();
    CFileEntry* f = File(1, c.name);
    ASSERT_EQ(uint32_t(f->GetDNameLength()), c.identifierBytes);
    EXPECT_EQ(UdfFidLength(c.identifierBytes), c.padded);
    std::vector<uint8_t> buffer(S, 0);
    EXPECT_EQ(BuildFid(*f, buffer.data(), S, 9, FALSE), c.padded);
    CheckUdfDirectoryStream(buffer.data(), c.padded, {{0, 9, 0x00, 4, 16, CS0Bytes(c.name)}});
    EXPECT_EQ(GetLE16(buffer.data() + TAG_DESCRIPTOR_CRC_LENGTH), c.padded - UDF_TAG_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Names, UdfFidLengthTest,
                         ::testing::Values(FidCase{"a", 3, 44}, FidCase{"ab", 5, 44}, FidCase{"abc", 7, 48},
                                           FidCase{"abcd", 9, 48}, FidCase{"a.txt", 11, 52},
                                           FidCase{"日本語.txt", 15, 56},
                                           FidCase{std::string(127, 'n'), 255, 296}),
                         [](const ::testing::TestParamInfo<FidCase>& info) {
                             return "Identifier" + std::to_string(info.param.identifierBytes) + "Bytes";
                         });

TEST_F(UdfFileEntryTest, JapaneseNameIsStoredHighByteFirst)
{
    std::vector<uint8_t> buffer(64, 0);
    BuildFid(*File(1, "日本"), buffer.data(), S, 3, FALSE);
    EXPECT_EQ(Hex(buffer.data() + 38, 5), "10 65 E5 67 2C");
}

TEST_F(UdfFileEntryTest, HiddenRootMarksOnlyTheIdentifiersThatReferToIt)
{
    m_root->m_bHidden = TRUE;
    CFileEntry* sub = hand_tree::UdfNode(m_root.get(), "sub", true);
    sub->m_nUdfIcbBlock = 5;  // its stream at block 6
    sub->m_nUniqueId = 17;
    hand_tree::SizeStream(sub);
    CFileEntry* a = File(1, "z");
    hand_tree::SizeStream(m_root.get());
    std::vector<uint8_t> stream(S, 0);
    BuildDirectoryStream(*m_root, stream.data(), S);
    CheckUdfDirectoryStream(stream.data(), uint32_t(m_root->m_nUdfSize),
                            {{0, 3, 0x0B, 2, 0, {}}, {40, 3, 0x02, 5, 17, CS0Bytes("sub")},
                             {88, 3, 0x00, a->m_nUdfIcbBlock, 16, CS0Bytes("z")}});
    std::fill(stream.begin(), stream.end(), 0);
    BuildDirectoryStream(*sub, stream.data(), S);
    CheckUdfDirectoryStream(stream.data(), 40, {{0, 6, 0x0B, 2, 0, {}}});
}

// A folder with enough children that its stream runs into a second block:
// each identifier's tag carries the block in which it begins, and the
// identifiers straddle the boundary without padding.
TEST_F(UdfFileEntryTest, StreamSpanningTwoBlocks)
{
    // 40 + 40 × 50 = 2040: the 41st child begins at offset 2040 in the
    // first block and ends in the second; the 42nd begins at 2088.
    std::vector<ExpectedFid> expected{{0, 3, 0x0A, 2, 0, {}}};
    for (int i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "f%03dxxxxx", i);  // 9 characters: 19 bytes, padded 60
        CFileEntry* f = hand_tree::UdfNode(m_root.get(), name, false, 1);
        f->m_nUdfIcbBlock = 10 + i;
        f->m_nUniqueId = 16 + i;
    }
    hand_tree::SizeStream(m_root.get());
    uint32_t offset = 40;
    for (int i = 0; i < 45; ++i) {
        const CFileEntry* f = m_root->m_children[i];
        expected.push_back({offset, 3 + offset / S, 0, f->m_nUdfIcbBlock, f->m_nUniqueId, CS0Bytes(f->m_strName)});
        offset += 60;
    }
    ASSERT_EQ(m_root->m_nUdfSize, 40u + 45 * 60);
    std::vector<uint8_t> stream(2 * S, 0);
    EXPECT_EQ(BuildDirectoryStream(*m_root, stream.data(), S), 2740u);
    CheckUdfDirectoryStream(stream.data(), 2740, expected);
    // The 34th child begins at 40 + 33 × 60 = 2020 (block 3) and crosses
    // into block 4; the 35th begins at 2080 (block 4).
    EXPECT_EQ(GetLE32(stream.data() + 2020 + 12), 3u);
    EXPECT_EQ(GetLE32(stream.data() + 2080 + 12), 4u);
    EXPECT_TRUE(IsUdfTag(stream.data() + 2020, 257, 3, 60));
}

TEST_F(UdfFileEntryTest, IdentifierStartingJustBeforeTheBoundary)
{
    // 40 + 28 × 44 + 16 × 48 = 2040: the next identifier (52 bytes) begins
    // in block 3 and ends in block 4, the one after it begins in block 4.
    for (int i = 0; i < 28; ++i)
        hand_tree::UdfNode(m_root.get(), "a", false, 1);
    for (int i = 0; i < 16; ++i)
        hand_tree::UdfNode(m_root.get(), "abc", false, 1);
    hand_tree::UdfNode(m_root.get(), "a.txt", false, 1);
    hand_tree::UdfNode(m_root.get(), "b", false, 1);
    hand_tree::SizeStream(m_root.get());
    ASSERT_EQ(m_root->m_nUdfSize, 2040u + 52 + 44);
    std::vector<uint8_t> stream(2 * S, 0);
    BuildDirectoryStream(*m_root, stream.data(), S);
    EXPECT_TRUE(IsUdfTag(stream.data() + 2040, 257, 3, 52));
    EXPECT_TRUE(IsUdfTag(stream.data() + 2092, 257, 4, 44));
}

TEST_F(UdfFileEntryTest, IdentifierStartingExactlyOnTheBoundary)
{
    // 40 + 43 × 44 = 1932, then one of 116 bytes: 1932 + 116 = 2048.
    for (int i = 0; i < 43; ++i)
        hand_tree::UdfNode(m_root.get(), "n" + std::to_string(i % 10), false, 1);  // 2 chars: 5 bytes, 44
    hand_tree::UdfNode(m_root.get(), std::string(38, 'L'), false, 1);           // 77 bytes: 116
    CFileEntry* next = hand_tree::UdfNode(m_root.get(), "x", false, 1);
    next->m_nUdfIcbBlock = 99;
    hand_tree::SizeStream(m_root.get());
    std::vector<uint8_t> stream(2 * S, 0);
    BuildDirectoryStream(*m_root, stream.data(), S);
    EXPECT_TRUE(IsUdfTag(stream.data() + 1932, 257, 3, 116));
    EXPECT_TRUE(IsUdfTag(stream.data() + 2048, 257, 4, 44));
    EXPECT_EQ(GetLE32(stream.data() + 2048 + 24), 99u);
}

TEST(UdfWorkedExampleEntries, RootStreamAndEntries)
{
    testsupport::ScopedTimeZone zone("JST-9");
    ImagePlan b;
    hand_tree::BuildUdfWorkedExample(b, false);
    const CFileEntry& root = b.m_root;
    EXPECT_EQ(root.m_nUdfSize, 140u);
    std::vector<uint8_t> block(S);
    EXPECT_EQ(BuildFileEntry(root, b.m_nPartitionStart, block.data(), S), 316u);
    CheckUdfFileEntry(block.data(), {2, true, 2, 140, 0, {{140, 3}}});
    std::fill(block.begin(), block.end(), 0);
    EXPECT_EQ(BuildDirectoryStream(root, block.data(), S), 140u);
    EXPECT_EQ(GetLE16(block.data() + 40 + 10), 36) << "a.txt's identifier: CRC length 36";
}

}  // namespace

// With the POSIX attributes recorded (a bridge image with -R or -r), the
// File Entry carries the node's owners and permissions (ECMA-167 4/14.9.9
// to 4/14.9.11) and its set-user-id, set-group-id and sticky bits in the
// ICB Tag Flags (4/14.6.8); without, "unknown" owners and the fixed
// permissions, as always.
TEST_F(UdfFileEntryTest, OwnersAndPermissionsWhenRecorded)
{
    struct Case {
        uint32_t mode;
        PosixRecord record;
        uint32_t uid, gid, permissions;
        uint16_t flags;
    };
    const Case cases[] = {
        {0100644, POSIX_RECORD_NONE, 0xFFFFFFFF, 0xFFFFFFFF, 0x1084, 0},
        {0100644, POSIX_RECORD_AS_FOUND, 70000, 4000000000u, 0x1884, 0},
        {0100000, POSIX_RECORD_AS_FOUND, 70000, 4000000000u, 0, 0},
        {0107777, POSIX_RECORD_AS_FOUND, 70000, 4000000000u, 0x1CE7, 0x01C0},
        {0102711, POSIX_RECORD_AS_FOUND, 70000, 4000000000u, 0x1C21, 0x0080},
        {0104755, POSIX_RECORD_RATIONAL, 0, 0, 0x14A5, 0x0040},
        {0100600, POSIX_RECORD_RATIONAL, 0, 0, 0x1084, 0},
    };
    CFileEntry* f = File(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(int(c.record)));
        PosixAttributes posix;
        posix.nMode = c.mode;
        posix.nUid = 70000;
        posix.nGid = 4000000000u;
        f->SetPosix(posix, {}, nullptr);
        std::vector<uint8_t> block(S, 0xEE);
        BuildFileEntry(*f, PARTITION_START, block.data(), S, c.record);
        EXPECT_EQ(GetLE32(block.data() + FE_UID), c.uid);
        EXPECT_EQ(GetLE32(block.data() + FE_GID), c.gid);
        EXPECT_EQ(GetLE32(block.data() + FE_PERMISSIONS), c.permissions);
        EXPECT_EQ(GetLE16(block.data() + FE_ICB_FLAGS), UDF_ICB_FLAGS | c.flags);
    }
}
