// The volume recognition sequence, the volume descriptor sequences, the
// integrity descriptor, the anchors and the file set descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "support/udf_checks.h"
#include "udf/descriptor_tag.h"
#include "support/udf_assembly.h"
#include "udf/udf_builder.h"
#include "udf/volume_structure_fields.h"

namespace {

constexpr uint32_t S = 2048;

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The characters of a 16-bit d-string field's content as ASCII.
std::string AsciiOfDString(const uint8_t* field, size_t width)
{
    std::string s;
    const size_t n = field[width - 1];
    for (size_t i = 1; i + 1 < n; i += 2)
        s += char(field[i + 1]);
    return s;
}

TEST(UdfWorkedExample, UdfImageInMemory)
{
    testsupport::ScopedTimeZone zone("JST-9");
    ImagePlan b;
    hand_tree::BuildUdfWorkedExample(b, false);
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t('a' + i % 26);
    const std::vector<uint8_t> image = AssembleUdfImage(b, data.data(), 100);
    CheckUdfWorkedExample(image.data(), image.size(), {false, hand_tree::WORKED_LABEL, 540, data.data()});
}

TEST(UdfWorkedExample, BridgeImageInMemory)
{
    testsupport::ScopedTimeZone zone("JST-9");
    ImagePlan b;
    hand_tree::BuildUdfWorkedExample(b, true);
    const std::vector<uint8_t> image = AssembleUdfImage(b);
    CheckUdfWorkedExample(image.data(), image.size(), {true, hand_tree::WORKED_LABEL, 540, nullptr});
}

TEST(UdfVolumeRecognition, ThreeDescriptors)
{
    ImagePlan b;
    std::vector<uint8_t> sector(S, 0xEE);
    const std::pair<void (CUdfBuilder::*)(uint8_t*) const, const char*> cases[] = {
        {&CUdfBuilder::BuildBea01, "BEA01"}, {&CUdfBuilder::BuildNsr02, "NSR02"}, {&CUdfBuilder::BuildTea01, "TEA01"}};
    for (const auto& [build, id] : cases) {
        std::fill(sector.begin(), sector.end(), 0xEE);
        (CUdfBuilder(b).*build)(sector.data());
        EXPECT_EQ(sector[VSD_STRUCTURE_TYPE], 0);
        EXPECT_EQ(Text(sector.data() + VSD_STANDARD_IDENTIFIER, VSD_STANDARD_IDENTIFIER_SIZE), id);
        EXPECT_EQ(sector[VSD_STRUCTURE_VERSION], 1);
        for (uint32_t i = VSD_STRUCTURE_DATA; i < S; ++i)
            ASSERT_EQ(sector[i], 0) << id << " byte " << i;
    }
}

TEST(UdfAnchor, TagBytesAndTheLastSectorAnchor)
{
    ImagePlan b;
    b.m_sectorMap = {{32, VDS_DESCRIPTORS, EXTENT_MAIN_VDS, HIERARCHY_ISO, nullptr},
                     {48, VDS_DESCRIPTORS, EXTENT_RESERVE_VDS, HIERARCHY_ISO, nullptr}};
    std::vector<uint8_t> first(S, 0xEE), last(S, 0xEE);
    CUdfBuilder(b).BuildAnchor(first.data(), 256);
    CUdfBuilder(b).BuildAnchor(last.data(), 271);
    const uint8_t tag[] = {0x02, 0x00, 0x02, 0x00, 0xCE, 0x00, 0x00, 0x00,
                           0x01, 0xD7, 0xF0, 0x01, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(first.data(), tag, 16));
    EXPECT_TRUE(IsUdfTag(last.data(), 2, 271, 512));
    // Only the location and the checksum differ.
    EXPECT_EQ(0, std::memcmp(first.data() + 5, last.data() + 5, 7));
    EXPECT_EQ(0, std::memcmp(first.data() + 16, last.data() + 16, S - 16));
}

TEST(UdfTerminatingDescriptor, AfterTheFileSetDescriptorCarriesABlockNumber)
{
    ImagePlan b;
    std::vector<uint8_t> d(S, 0xEE);
    CUdfBuilder(b).BuildTerminatingDesc(d.data(), 37);
    const uint8_t tag[] = {0x08, 0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0xF0, 0x01, 0x25, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(d.data(), tag, 16));
    for (uint32_t i = 16; i < S; ++i)
        ASSERT_EQ(d[i], 0) << i;
    CUdfBuilder(b).BuildTerminatingDesc(d.data(), 1);
    EXPECT_TRUE(IsUdfTag(d.data(), 8, 1, 512));
}

class UdfVolumeSetIdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nTimeZoneMinutes = 540;
        m_saved = g_volumeSettings.m_strVolumeSet;
    }
    void TearDown() override { g_volumeSettings.m_strVolumeSet = m_saved; }

    void Apply(const std::string& label, const std::string& volumeSet, uint16_t year = 2010)
    {
        g_volumeSettings.m_strVolumeSet = volumeSet;
        SYSTEMTIME date, time;
        date.wYear = year;
        date.wMonth = 1;
        date.wDay = 14;
        g_volumeSettings.m_creationTime = SYSTEMTIME{};
        g_volumeSettings.ApplyLabelAndDate(label, &date, &time);
    }

    std::vector<uint8_t> Field()
    {
        std::vector<uint8_t> f(128, 0);
        CUdfBuilder(m_builder).BuildVolumeSetId(f.data(), 128);
        return f;
    }

    ImagePlan m_builder;
    testsupport::ScopedTimeZone m_zone{"JST-9"};
    CString m_saved;
};

TEST_F(UdfVolumeSetIdTest, UniquePartFromTheCreationTimeThenTheVolumeSetText)
{
    Apply("LABEL", "SET");
    const std::vector<uint8_t> f = Field();
    EXPECT_EQ(f[0], 0x10);
    const std::string text = AsciiOfDString(f.data(), 128);
    ASSERT_EQ(text.size(), 19u) << text;
    EXPECT_EQ(text.substr(0, 8), "4B4DDFF0");
    for (char c : text.substr(8, 8))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    EXPECT_EQ(text.substr(16), "SET");
    EXPECT_EQ(f[127], 33 + 6);
    // Every character is a 16-bit unit with a zero high byte.
    for (int i = 1; i < 39; i += 2)
        EXPECT_EQ(f[i], 0) << i;
    for (int i = 39; i < 127; ++i)
        EXPECT_EQ(f[i], 0) << i;
}

TEST_F(UdfVolumeSetIdTest, LongVolumeSetTextIsCutAt47Characters)
{
    const std::string set(60, 'V');
    Apply("LABEL", set);
    const std::vector<uint8_t> f = Field();
    EXPECT_EQ(f[127], 127);
    EXPECT_EQ(AsciiOfDString(f.data(), 128).substr(16), std::string(47, 'V'));
}

TEST_F(UdfVolumeSetIdTest, EmptyVolumeSetTextGivesTheLabelAndEmptyLabelTheUniquePartAlone)
{
    Apply("DISC", "");
    std::vector<uint8_t> f = Field();
    EXPECT_EQ(AsciiOfDString(f.data(), 128).substr(16), "DISC");
    EXPECT_EQ(f[127], 41);
    Apply("", "");
    f = Field();
    EXPECT_EQ(f[127], 33);
    EXPECT_EQ(AsciiOfDString(f.data(), 128).size(), 16u);
}

TEST_F(UdfVolumeSetIdTest, DateBefore1900GivesZeroSeconds)
{
    Apply("L", "", 1800);
    const std::vector<uint8_t> f = Field();
    const std::string text = AsciiOfDString(f.data(), 128);
    // "0" and eight random digits, then the label.
    EXPECT_EQ(f[127], 1 + 2 * 10);
    EXPECT_EQ(text.substr(0, 1), "0");
    EXPECT_EQ(text.substr(9), "L");
}

TEST(UdfVolumeDescriptors, LongLabelIsCutBetweenCharactersInTheShortFields)
{
    testsupport::ScopedTimeZone zone("JST-9");
    SYSTEMTIME date, time;
    date.wYear = 2010;
    date.wMonth = 1;
    date.wDay = 14;
    const std::string label = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    g_volumeSettings.ApplyLabelAndDate(label, &date, &time);
    ImagePlan b;
    std::vector<uint8_t> pvd(S), lvd(S), iuvd(S), fsd(S);
    CUdfBuilder(b).BuildUdfPvd(pvd.data(), 32);
    CUdfBuilder(b).BuildLogicalVolumeDesc(lvd.data(), 35);
    CUdfBuilder(b).BuildImplUseVd(iuvd.data(), 33);
    CUdfBuilder(b).BuildFileSetDesc(fsd.data(), 0);
    EXPECT_EQ(pvd[24 + 31], 31);
    EXPECT_EQ(AsciiOfDString(pvd.data() + 24, 32), label.substr(0, 15));
    EXPECT_EQ(fsd[304 + 31], 31);
    EXPECT_EQ(AsciiOfDString(fsd.data() + 304, 32), label.substr(0, 15));
    for (const uint8_t* field : {lvd.data() + 84, iuvd.data() + 116, fsd.data() + 112}) {
        EXPECT_EQ(field[127], 41);
        EXPECT_EQ(AsciiOfDString(field, 128), label);
    }
}

TEST(UdfIntegrity, CountsAndNextUniqueId)
{
    ImagePlan b;
    CFileEntry* dirs[3];
    b.m_dirs.push_back(&b.m_root);
    for (int i = 0; i < 3; ++i) {
        dirs[i] = hand_tree::UdfNode(&b.m_root, "d" + std::to_string(i), true);
        b.m_dirs.push_back(dirs[i]);
    }
    for (int i = 0; i < 10; ++i)
        b.m_files.push_back(hand_tree::UdfNode(dirs[i % 3], "f" + std::to_string(i), false, 1));
    b.m_nNextUniqueId = 29;
    b.m_nPartitionLength = 33;
    std::vector<uint8_t> d(S, 0xEE);
    CUdfBuilder(b).BuildIntegrityDesc(d.data(), 64);
    EXPECT_TRUE(IsUdfTag(d.data(), 9, 64, 134));
    const uint8_t* use = d.data() + LvidImplementationUse(1);
    EXPECT_EQ(GetLE64(d.data() + LVID_UNIQUE_ID), 29u);
    EXPECT_EQ(GetLE32(d.data() + LvidSizeTable(1)), 33u);
    EXPECT_EQ(GetLE32(use + LVIU_NUMBER_OF_FILES), 10u);
    EXPECT_EQ(GetLE32(use + LVIU_NUMBER_OF_DIRECTORIES), 4u);
    for (uint32_t i = 134; i < S; ++i)
        ASSERT_EQ(d[i], 0) << i;
}

TEST(UdfVolumeDescriptors, CrcCoversOnlyTheDescriptor)
{
    ImagePlan b;
    std::vector<uint8_t> d(S);
    CUdfBuilder(b).BuildLogicalVolumeDesc(d.data(), 35);
    EXPECT_EQ(GetLE16(d.data() + TAG_DESCRIPTOR_CRC_LENGTH), 430);
    CUdfBuilder(b).BuildUnallocSpaceDesc(d.data(), 36);
    EXPECT_EQ(GetLE16(d.data() + TAG_DESCRIPTOR_CRC_LENGTH), 8);
    CUdfBuilder(b).BuildIntegrityDesc(d.data(), 64);
    EXPECT_EQ(GetLE16(d.data() + TAG_DESCRIPTOR_CRC_LENGTH), 118);
}

}  // namespace
