#include "support/udf_checks.h"

#include <cstring>

#include "core/byte_fields.h"
#include "support/byte_compare.h"
#include "udf/descriptor_tag.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace {

constexpr size_t SECTOR = 2048;

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

std::string Hex(const uint8_t* p, size_t n) { return testsupport::HexBytes(p, n); }

void ExpectBytes(const uint8_t* actual, const std::vector<uint8_t>& expected, const char* what)
{
    EXPECT_EQ(Hex(actual, expected.size()), Hex(expected.data(), expected.size())) << what;
}

void ExpectText(const uint8_t* field, const char* text, size_t width, const char* what)
{
    std::vector<uint8_t> expected(width, 0);
    std::memcpy(expected.data(), text, std::strlen(text));
    ExpectBytes(field, expected, what);
}

std::vector<uint8_t> CharspecBytes()
{
    std::vector<uint8_t> v(UDF_CHARSPEC_SIZE, 0);
    std::memcpy(v.data() + 1, "OSTA Compressed Unicode", 23);  // after the Character Set Type, 0
    return v;
}

std::vector<uint8_t> DomainBytes()
{
    std::vector<uint8_t> v(UDF_REGID_SIZE, 0);
    std::memcpy(v.data() + REGID_IDENTIFIER, "*OSTA UDF Compliant", 19);
    v[REGID_SUFFIX] = 0x02;
    v[REGID_SUFFIX + 1] = 0x01;
    v[REGID_SUFFIX + 2] = 0x03;
    return v;
}

// A d-string field of the given width holding the whole label (or as much
// as fits, cut between characters).
std::vector<uint8_t> DStringField(const std::string& label, size_t width)
{
    std::vector<uint8_t> d = CS0Bytes(label);
    std::vector<uint8_t> v(width, 0);
    const size_t n = std::min(d.size(), width - 1);
    std::memcpy(v.data(), d.data(), n);
    v[width - 1] = uint8_t(n);
    return v;
}

void CheckTimestampZone(const uint8_t* ts, int32_t zone, const char* what)
{
    EXPECT_EQ(GetLE16(ts + TIMESTAMP_TYPE_AND_TIMEZONE), uint16_t(0x1000 + (uint32_t(zone) & 0x0FFF))) << what;
}

}  // namespace

uint16_t ReferenceUdfCrc(const uint8_t* data, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

::testing::AssertionResult IsUdfTag(const uint8_t* d, uint16_t identifier, uint32_t location, uint32_t length,
                                    uint16_t version)
{
    uint8_t sum = 0;
    for (int i = 0; i < UDF_TAG_SIZE; ++i)
        if (i != TAG_CHECKSUM)
            sum = uint8_t(sum + d[i]);
    const uint16_t crc = ReferenceUdfCrc(d + UDF_TAG_SIZE, length - UDF_TAG_SIZE);
    auto fail = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " in tag " << Hex(d, UDF_TAG_SIZE) << " (expected identifier "
                                             << identifier << ", location " << location << ", length " << length
                                             << ")";
    };
    if (GetLE16(d + TAG_IDENTIFIER) != identifier)
        return fail("identifier");
    if (GetLE16(d + TAG_DESCRIPTOR_VERSION) != version)
        return fail("descriptor version");
    if (d[TAG_CHECKSUM] != sum)
        return fail("tag checksum");
    if (d[TAG_RESERVED] != 0 || GetLE16(d + TAG_SERIAL_NUMBER) != 0)
        return fail("reserved byte or serial number");
    if (GetLE16(d + TAG_DESCRIPTOR_CRC_LENGTH) != uint16_t(length - UDF_TAG_SIZE))
        return fail("CRC length");
    if (GetLE16(d + TAG_DESCRIPTOR_CRC) != crc)
        return fail("descriptor CRC");
    if (GetLE32(d + TAG_LOCATION) != location)
        return fail("tag location");
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> CS0Bytes(const std::string& utf8)
{
    std::vector<uint8_t> v{0x10};
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        uint32_t unit = c;
        int extra = 0;
        if (c >= 0xE0) {
            unit = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            unit = c & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            unit = (unit << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        v.push_back(uint8_t(unit >> 8));
        v.push_back(uint8_t(unit));
    }
    return v;
}

void CheckUdfDirectoryStream(const uint8_t* stream, uint32_t length, const std::vector<ExpectedFid>& fids)
{
    uint32_t offset = 0;
    for (const ExpectedFid& e : fids) {
        SCOPED_TRACE("identifier at stream offset " + std::to_string(e.offset));
        EXPECT_EQ(offset, e.offset);
        const uint8_t* f = stream + e.offset;
        const uint32_t lfi = uint32_t(e.identifier.size());
        // With no implementation use (L_IU 0), the File Identifier follows
        // at once.
        const uint8_t* identifier = f + FID_IMPLEMENTATION_USE;
        const uint32_t padded = (FID_IMPLEMENTATION_USE + lfi + 3) / 4 * 4;
        EXPECT_TRUE(IsUdfTag(f, 257, e.tagLocation, padded));
        EXPECT_EQ(GetLE16(f + FID_FILE_VERSION_NUMBER), 1u) << "File Version Number";
        EXPECT_EQ(f[FID_FILE_CHARACTERISTICS], e.characteristics) << "File Characteristics";
        EXPECT_EQ(f[FID_LENGTH_OF_FILE_IDENTIFIER], lfi) << "L_FI";
        EXPECT_EQ(GetLE32(f + FID_ICB_EXTENT_LENGTH), 2048u) << "ICB extent length";
        EXPECT_EQ(GetLE32(f + FID_ICB_BLOCK), e.icbBlock) << "ICB block";
        EXPECT_EQ(GetLE16(f + FID_ICB_PARTITION), 0u) << "ICB partition";
        EXPECT_EQ(GetLE16(f + FID_ICB_FLAGS), 0u) << "ICB flags";
        EXPECT_EQ(GetLE32(f + FID_ICB_UNIQUE_ID), e.uniqueId) << "ICB unique id";
        EXPECT_EQ(GetLE16(f + FID_LENGTH_OF_IMPLEMENTATION_USE), 0u) << "L_IU";
        ExpectBytes(identifier, e.identifier, "File Identifier");
        EXPECT_TRUE(AllZero(identifier + lfi, padded - FID_IMPLEMENTATION_USE - lfi)) << "padding";
        offset = e.offset + padded;
    }
    EXPECT_EQ(offset, length) << "stream length";
    const size_t blocks = (length + SECTOR - 1) / SECTOR;
    EXPECT_TRUE(AllZero(stream + length, blocks * SECTOR - length)) << "bytes after the stream";
}

void CheckUdfFileEntry(const uint8_t* fe, const ExpectedFileEntry& e)
{
    SCOPED_TRACE("File Entry at block " + std::to_string(e.block));
    const uint32_t n = uint32_t(e.extents.size());
    // The extended attributes: a 24-byte header, the free EA space (52) and
    // the DVD CGMS info (56); then n short allocation descriptors.
    const uint32_t eaLength = 132;
    const uint8_t* ad = fe + FE_EXTENDED_ATTRIBUTES + eaLength;
    const uint32_t length = FE_EXTENDED_ATTRIBUTES + eaLength + UDF_SHORT_AD_SIZE * n;
    EXPECT_TRUE(IsUdfTag(fe, 261, e.block, length));
    EXPECT_EQ(GetLE32(fe + FE_ICB_PRIOR_DIRECT_ENTRIES), 0u) << "Prior Recorded Number of Direct Entries";
    EXPECT_EQ(GetLE16(fe + FE_ICB_STRATEGY_TYPE), 4u) << "Strategy Type";
    EXPECT_EQ(GetLE16(fe + FE_ICB_MAX_ENTRIES), 1u) << "Maximum Number of Entries";
    EXPECT_EQ(fe[FE_ICB_FILE_TYPE], e.directory ? 4 : 5) << "File Type";
    EXPECT_TRUE(AllZero(fe + FE_ICB_PARENT_ICB_LOCATION, 6)) << "Parent ICB Location";
    EXPECT_EQ(GetLE16(fe + FE_ICB_FLAGS), 0x0230u) << "ICB Flags";
    EXPECT_EQ(GetLE32(fe + FE_UID), 0xFFFFFFFFu) << "Uid";
    EXPECT_EQ(GetLE32(fe + FE_GID), 0xFFFFFFFFu) << "Gid";
    EXPECT_EQ(GetLE32(fe + FE_PERMISSIONS), e.directory ? 0x14A5u : 0x1084u) << "Permissions";
    EXPECT_EQ(GetLE16(fe + FE_FILE_LINK_COUNT), e.linkCount) << "File Link Count";
    EXPECT_EQ(GetLE64(fe + FE_INFORMATION_LENGTH), e.informationLength) << "Information Length";
    EXPECT_EQ(GetLE64(fe + FE_LOGICAL_BLOCKS_RECORDED), (e.informationLength + 2047) / 2048)
        << "Logical Blocks Recorded";
    const std::string access = Hex(fe + FE_ACCESS_TIME, UDF_TIMESTAMP_SIZE);
    EXPECT_EQ(Hex(fe + FE_MODIFICATION_TIME, UDF_TIMESTAMP_SIZE), access) << "Modification time equals access time";
    EXPECT_EQ(Hex(fe + FE_ATTRIBUTE_TIME, UDF_TIMESTAMP_SIZE), access) << "Attribute time equals access time";
    EXPECT_EQ(GetLE32(fe + FE_CHECKPOINT), 1u) << "Checkpoint";
    EXPECT_TRUE(AllZero(fe + FE_EXTENDED_ATTRIBUTE_ICB, UDF_LONG_AD_SIZE)) << "Extended Attribute ICB";
    EXPECT_EQ(fe[FE_IMPLEMENTATION_IDENTIFIER + REGID_IDENTIFIER], '*') << "Implementation Identifier";
    EXPECT_EQ(GetLE64(fe + FE_UNIQUE_ID), e.uniqueId) << "Unique ID";
    EXPECT_EQ(GetLE32(fe + FE_LENGTH_OF_EXTENDED_ATTRIBUTES), eaLength) << "L_EA";
    EXPECT_EQ(GetLE32(fe + FE_LENGTH_OF_ALLOCATION_DESCRIPTORS), UDF_SHORT_AD_SIZE * n) << "L_AD";

    // Extended attributes: header, free EA space, DVD CGMS info.
    const uint8_t* ea = fe + FE_EXTENDED_ATTRIBUTES;
    EXPECT_TRUE(IsUdfTag(ea, 262, e.block, 24));
    EXPECT_EQ(GetLE32(ea + EAH_IMPLEMENTATION_ATTRIBUTES_LOCATION), 24u);
    EXPECT_EQ(GetLE32(ea + EAH_APPLICATION_ATTRIBUTES_LOCATION), eaLength);
    // An implementation use attribute whose identifier is "*UDF <name>"
    // (suffix: UDF revision 0x0102, OSTA UDF 2.1.5.3) and whose
    // implementation use opens with the header checksum.
    auto expectAttribute = [](const uint8_t* a, uint32_t length, uint32_t useLength, const char* name,
                              uint16_t checksum) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetLE32(a + IUEA_ATTRIBUTE_TYPE), 2048u);
        EXPECT_EQ(a[IUEA_ATTRIBUTE_SUBTYPE], 1);
        EXPECT_EQ(GetLE32(a + IUEA_ATTRIBUTE_LENGTH), length);
        EXPECT_EQ(GetLE32(a + IUEA_IMPLEMENTATION_USE_LENGTH), useLength);
        std::vector<uint8_t> id(UDF_REGID_SIZE, 0);
        std::memcpy(id.data() + REGID_IDENTIFIER, name, std::strlen(name));
        id[REGID_SUFFIX] = 2;
        id[REGID_SUFFIX + 1] = 1;
        ExpectBytes(a + IUEA_IMPLEMENTATION_IDENTIFIER, id, name);
        EXPECT_EQ(GetLE16(a + IUEA_IMPLEMENTATION_USE), checksum) << "header checksum";
    };
    const uint8_t* a1 = ea + 24;
    expectAttribute(a1, 52, 4, "*UDF FreeEASpace", 0x0561);
    EXPECT_EQ(GetLE16(a1 + IUEA_IMPLEMENTATION_USE + 2), 0u) << "Free EA Space";
    const uint8_t* a2 = a1 + 52;
    expectAttribute(a2, 56, 8, "*UDF DVD CGMS Info", 0x0549);
    EXPECT_TRUE(AllZero(a2 + IUEA_IMPLEMENTATION_USE + 2, 6)) << "CGMS Info";

    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* d = ad + UDF_SHORT_AD_SIZE * i;
        EXPECT_EQ(GetLE32(d + SAD_EXTENT_LENGTH), e.extents[i].first) << "extent length " << i;
        EXPECT_EQ(GetLE32(d + SAD_EXTENT_POSITION), e.extents[i].second) << "extent position " << i;
    }
    EXPECT_TRUE(AllZero(fe + length, 2048 - length)) << "bytes after the File Entry";
}

void CheckUdfWorkedExample(const uint8_t* image, size_t size, const WorkedExampleExpectations& x)
{
    const uint32_t total = x.bridge ? 288 : 272;
    ASSERT_EQ(size, total * SECTOR) << "image size";
    auto sector = [&](uint32_t s) { return image + s * SECTOR; };
    auto expectZero = [&](uint32_t first, uint32_t last) {
        for (uint32_t s = first; s <= last; ++s)
            EXPECT_TRUE(AllZero(sector(s), SECTOR)) << "sector " << s << " is not zero";
    };

    // Volume recognition sequence.
    const uint32_t vrs = x.bridge ? 19 : 16;
    const char* vsd[] = {"BEA01", "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* p = sector(vrs + i);
        EXPECT_EQ(p[VSD_STRUCTURE_TYPE], 0) << vsd[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + VSD_STANDARD_IDENTIFIER), VSD_STANDARD_IDENTIFIER_SIZE),
                  vsd[i]);
        EXPECT_EQ(p[VSD_STRUCTURE_VERSION], 1) << vsd[i];
        EXPECT_TRUE(AllZero(p + VSD_STRUCTURE_DATA, SECTOR - VSD_STRUCTURE_DATA)) << vsd[i];
    }
    expectZero(vrs + 3, 31);

    // Both volume descriptor sequences.
    for (uint32_t g : {32u, 48u}) {
        SCOPED_TRACE("volume descriptor sequence at " + std::to_string(g));
        const uint8_t* pvd = sector(g);
        EXPECT_TRUE(IsUdfTag(pvd, 1, g, 512));
        EXPECT_EQ(GetLE32(pvd + PVD_VDS_NUMBER), 0u);
        ExpectBytes(pvd + PVD_VOLUME_IDENTIFIER, DStringField(x.label, 32), "Volume Identifier");
        EXPECT_EQ(GetLE16(pvd + PVD_VOLUME_SEQUENCE_NUMBER), 1u);
        EXPECT_EQ(GetLE16(pvd + PVD_MAX_VOLUME_SEQUENCE_NUMBER), 1u);
        EXPECT_EQ(GetLE16(pvd + PVD_INTERCHANGE_LEVEL), 2u);
        EXPECT_EQ(GetLE16(pvd + PVD_MAX_INTERCHANGE_LEVEL), 2u);
        EXPECT_EQ(GetLE32(pvd + PVD_CHARACTER_SET_LIST), 1u);
        EXPECT_EQ(GetLE32(pvd + PVD_MAX_CHARACTER_SET_LIST), 1u);
        EXPECT_EQ(pvd[PVD_VOLUME_SET_IDENTIFIER], 0x10) << "Volume Set Identifier is a 16-bit d-string";
        EXPECT_GE(pvd[PVD_VOLUME_SET_IDENTIFIER + PVD_VOLUME_SET_IDENTIFIER_SIZE - 1], 33)
            << "Volume Set Identifier holds at least its unique part";
        ExpectBytes(pvd + PVD_DESCRIPTOR_CHARACTER_SET, CharspecBytes(), "Descriptor Character Set");
        ExpectBytes(pvd + PVD_EXPLANATORY_CHARACTER_SET, CharspecBytes(), "Explanatory Character Set");
        CheckTimestampZone(pvd + PVD_RECORDING_DATE_AND_TIME, x.zoneMinutes, "PVD Recording Date and Time");
        EXPECT_EQ(pvd[PVD_IMPLEMENTATION_IDENTIFIER + REGID_IDENTIFIER], '*');
        EXPECT_TRUE(AllZero(pvd + PVD_IMPLEMENTATION_USE, SECTOR - PVD_IMPLEMENTATION_USE));

        const uint8_t* iuvd = sector(g + 1);
        EXPECT_TRUE(IsUdfTag(iuvd, 4, g + 1, 512));
        EXPECT_EQ(GetLE32(iuvd + IUVD_VDS_NUMBER), 1u);
        std::vector<uint8_t> lvInfo(UDF_REGID_SIZE, 0);
        std::memcpy(lvInfo.data() + REGID_IDENTIFIER, "*UDF LV Info", 12);
        lvInfo[REGID_SUFFIX] = 2;
        lvInfo[REGID_SUFFIX + 1] = 1;
        ExpectBytes(iuvd + IUVD_IMPLEMENTATION_IDENTIFIER, lvInfo, "*UDF LV Info");
        ExpectBytes(iuvd + IUVD_LVI_CHARSET, CharspecBytes(), "LVI Charset");
        ExpectBytes(iuvd + IUVD_LOGICAL_VOLUME_IDENTIFIER, DStringField(x.label, 128), "Logical Volume Identifier");
        EXPECT_TRUE(AllZero(iuvd + IUVD_LV_INFO, IUVD_IMPLEMENTATION_ID - IUVD_LV_INFO)) << "LV Info";
        EXPECT_EQ(iuvd[IUVD_IMPLEMENTATION_ID + REGID_IDENTIFIER], '*');
        EXPECT_TRUE(AllZero(iuvd + IUVD_IMPLEMENTATION_USE, SECTOR - IUVD_IMPLEMENTATION_USE));

        const uint8_t* pd = sector(g + 2);
        EXPECT_TRUE(IsUdfTag(pd, 5, g + 2, 512));
        EXPECT_EQ(GetLE32(pd + PD_VDS_NUMBER), 2u);
        EXPECT_EQ(GetLE16(pd + PD_PARTITION_FLAGS), 1u) << "Partition Flags";
        EXPECT_EQ(GetLE16(pd + PD_PARTITION_NUMBER), 0u) << "Partition Number";
        EXPECT_EQ(pd[PD_PARTITION_CONTENTS + REGID_FLAGS], 0) << "Partition Contents flags";
        ExpectText(pd + PD_PARTITION_CONTENTS + REGID_IDENTIFIER, "+NSR02", REGID_IDENTIFIER_SIZE,
                   "Partition Contents");
        const int suffix = PD_PARTITION_CONTENTS + REGID_SUFFIX;
        EXPECT_TRUE(AllZero(pd + suffix, PD_ACCESS_TYPE - suffix)) << "Partition Contents suffix and use";
        EXPECT_EQ(GetLE32(pd + PD_ACCESS_TYPE), 1u) << "Access Type";
        EXPECT_EQ(GetLE32(pd + PD_PARTITION_STARTING_LOCATION), 257u) << "Partition Starting Location";
        EXPECT_EQ(GetLE32(pd + PD_PARTITION_LENGTH), 8u) << "Partition Length";
        EXPECT_EQ(pd[PD_IMPLEMENTATION_IDENTIFIER + REGID_IDENTIFIER], '*');
        EXPECT_TRUE(AllZero(pd + PD_IMPLEMENTATION_USE, SECTOR - PD_IMPLEMENTATION_USE));

        const uint8_t* lvd = sector(g + 3);
        // One type 1 partition map of 6 bytes after the fixed part.
        const uint32_t lvdLength = LVD_PARTITION_MAPS + 6;
        EXPECT_TRUE(IsUdfTag(lvd, 6, g + 3, lvdLength));
        EXPECT_EQ(GetLE32(lvd + LVD_VDS_NUMBER), 3u);
        ExpectBytes(lvd + LVD_DESCRIPTOR_CHARACTER_SET, CharspecBytes(), "LVD Descriptor Character Set");
        ExpectBytes(lvd + LVD_LOGICAL_VOLUME_IDENTIFIER, DStringField(x.label, 128), "LVD Logical Volume Identifier");
        EXPECT_EQ(GetLE32(lvd + LVD_LOGICAL_BLOCK_SIZE), 2048u) << "Logical Block Size";
        ExpectBytes(lvd + LVD_DOMAIN_IDENTIFIER, DomainBytes(), "Domain Identifier");
        EXPECT_EQ(GetLE32(lvd + LVD_FSD_EXTENT_LENGTH), 4096u) << "File Set Descriptor extent length";
        EXPECT_EQ(GetLE32(lvd + LVD_FSD_BLOCK), 0u);
        EXPECT_EQ(GetLE16(lvd + LVD_FSD_PARTITION), 0u);
        EXPECT_EQ(GetLE32(lvd + LVD_MAP_TABLE_LENGTH), 6u) << "Map Table Length";
        EXPECT_EQ(GetLE32(lvd + LVD_NUMBER_OF_PARTITION_MAPS), 1u) << "Number of Partition Maps";
        EXPECT_EQ(lvd[LVD_IMPLEMENTATION_IDENTIFIER + REGID_IDENTIFIER], '*');
        EXPECT_EQ(GetLE32(lvd + LVD_INTEGRITY_SEQUENCE_LENGTH), 4096u) << "Integrity Sequence Extent length";
        EXPECT_EQ(GetLE32(lvd + LVD_INTEGRITY_SEQUENCE_LOCATION), 64u) << "Integrity Sequence Extent location";
        ExpectBytes(lvd + LVD_PARTITION_MAPS, {1, 6, 1, 0, 0, 0}, "Partition Map");
        EXPECT_TRUE(AllZero(lvd + lvdLength, SECTOR - lvdLength));

        const uint8_t* usd = sector(g + 4);
        EXPECT_TRUE(IsUdfTag(usd, 7, g + 4, 24));
        EXPECT_EQ(GetLE32(usd + USD_VDS_NUMBER), 4u);
        EXPECT_TRUE(AllZero(usd + USD_NUMBER_OF_ALLOCATION_DESCRIPTORS, SECTOR - USD_NUMBER_OF_ALLOCATION_DESCRIPTORS));

        const uint8_t* td = sector(g + 5);
        EXPECT_TRUE(IsUdfTag(td, 8, g + 5, 512));
        EXPECT_TRUE(AllZero(td + UDF_TAG_SIZE, SECTOR - UDF_TAG_SIZE));
    }
    // The reserve sequence repeats the main one; only tags (and the random
    // part of the Volume Set Identifier) differ.
    for (uint32_t i = 1; i < 6; ++i)
        EXPECT_EQ(0, std::memcmp(sector(32 + i) + UDF_TAG_SIZE, sector(48 + i) + UDF_TAG_SIZE, SECTOR - UDF_TAG_SIZE))
            << "descriptor " << i;
    const int afterSet = PVD_VOLUME_SET_IDENTIFIER + PVD_VOLUME_SET_IDENTIFIER_SIZE;
    EXPECT_EQ(0, std::memcmp(sector(32) + UDF_TAG_SIZE, sector(48) + UDF_TAG_SIZE,
                             PVD_VOLUME_SET_IDENTIFIER - UDF_TAG_SIZE));
    EXPECT_EQ(0, std::memcmp(sector(32) + afterSet, sector(48) + afterSet, SECTOR - afterSet));
    expectZero(38, 47);
    expectZero(54, 63);

    // Integrity sequence.
    const uint8_t* lvid = sector(64);
    // One partition: one entry each in the free space and size tables.
    const uint8_t* lviu = lvid + LvidImplementationUse(1);
    const uint32_t lvidLength = uint32_t(LvidImplementationUse(1)) + 46;
    EXPECT_TRUE(IsUdfTag(lvid, 9, 64, lvidLength));
    CheckTimestampZone(lvid + LVID_RECORDING_DATE_AND_TIME, x.zoneMinutes, "LVID Recording Date and Time");
    EXPECT_EQ(Hex(lvid + LVID_RECORDING_DATE_AND_TIME, UDF_TIMESTAMP_SIZE),
              Hex(sector(32) + PVD_RECORDING_DATE_AND_TIME, UDF_TIMESTAMP_SIZE))
        << "LVID and PVD recording times";
    EXPECT_EQ(GetLE32(lvid + LVID_INTEGRITY_TYPE), 1u) << "Integrity Type: close";
    EXPECT_TRUE(AllZero(lvid + LVID_NEXT_INTEGRITY_EXTENT, EXTENT_AD_SIZE)) << "Next Integrity Extent";
    EXPECT_EQ(GetLE64(lvid + LVID_UNIQUE_ID), 18u) << "Unique ID";
    EXPECT_TRUE(AllZero(lvid + LVID_UNIQUE_ID + 8, LVID_NUMBER_OF_PARTITIONS - LVID_UNIQUE_ID - 8));
    EXPECT_EQ(GetLE32(lvid + LVID_NUMBER_OF_PARTITIONS), 1u) << "Number of Partitions";
    EXPECT_EQ(GetLE32(lvid + LVID_LENGTH_OF_IMPLEMENTATION_USE), 46u) << "Length of Implementation Use";
    EXPECT_EQ(GetLE32(lvid + LVID_FREE_SPACE_TABLE), 0u) << "Free Space Table";
    EXPECT_EQ(GetLE32(lvid + LvidSizeTable(1)), 8u) << "Size Table";
    EXPECT_EQ(lviu[LVIU_IMPLEMENTATION_ID + REGID_IDENTIFIER], '*');
    EXPECT_EQ(GetLE32(lviu + LVIU_NUMBER_OF_FILES), 1u) << "Number of Files";
    EXPECT_EQ(GetLE32(lviu + LVIU_NUMBER_OF_DIRECTORIES), 2u) << "Number of Directories";
    EXPECT_EQ(GetLE16(lviu + LVIU_MIN_UDF_READ_REVISION), 0x0102u);
    EXPECT_EQ(GetLE16(lviu + LVIU_MIN_UDF_WRITE_REVISION), 0x0102u);
    EXPECT_EQ(GetLE16(lviu + LVIU_MAX_UDF_WRITE_REVISION), 0x0102u);
    EXPECT_TRUE(AllZero(lvid + lvidLength, SECTOR - lvidLength));
    EXPECT_TRUE(IsUdfTag(sector(65), 8, 65, 512));
    EXPECT_TRUE(AllZero(sector(65) + UDF_TAG_SIZE, SECTOR - UDF_TAG_SIZE));
    expectZero(66, 255);

    // Anchors.
    for (uint32_t s : {256u, total - 1}) {
        SCOPED_TRACE("anchor at " + std::to_string(s));
        const uint8_t* avdp = sector(s);
        EXPECT_TRUE(IsUdfTag(avdp, 2, s, 512));
        EXPECT_EQ(GetLE32(avdp + AVDP_MAIN_VDS_LENGTH), 32768u);
        EXPECT_EQ(GetLE32(avdp + AVDP_MAIN_VDS_LOCATION), 32u);
        EXPECT_EQ(GetLE32(avdp + AVDP_RESERVE_VDS_LENGTH), 32768u);
        EXPECT_EQ(GetLE32(avdp + AVDP_RESERVE_VDS_LOCATION), 48u);
        EXPECT_TRUE(AllZero(avdp + AVDP_RESERVED, SECTOR - AVDP_RESERVED));
    }

    // Partition: blocks count from sector 257.
    auto block = [&](uint32_t b) { return sector(257 + b); };
    const uint8_t* fsd = block(0);
    EXPECT_TRUE(IsUdfTag(fsd, 256, 0, 512));
    CheckTimestampZone(fsd + FSD_RECORDING_DATE_AND_TIME, x.zoneMinutes, "FSD Recording Date and Time");
    EXPECT_EQ(GetLE16(fsd + FSD_INTERCHANGE_LEVEL), 3u);
    EXPECT_EQ(GetLE16(fsd + FSD_MAX_INTERCHANGE_LEVEL), 3u);
    EXPECT_EQ(GetLE32(fsd + FSD_CHARACTER_SET_LIST), 1u);
    EXPECT_EQ(GetLE32(fsd + FSD_MAX_CHARACTER_SET_LIST), 1u);
    EXPECT_EQ(GetLE32(fsd + FSD_FILE_SET_NUMBER), 0u);
    EXPECT_EQ(GetLE32(fsd + FSD_FILE_SET_DESCRIPTOR_NUMBER), 0u);
    ExpectBytes(fsd + FSD_LOGICAL_VOLUME_ID_CHARACTER_SET, CharspecBytes(), "Logical Volume Identifier Character Set");
    ExpectBytes(fsd + FSD_LOGICAL_VOLUME_IDENTIFIER, DStringField(x.label, 128), "FSD Logical Volume Identifier");
    ExpectBytes(fsd + FSD_FILE_SET_CHARACTER_SET, CharspecBytes(), "File Set Character Set");
    ExpectBytes(fsd + FSD_FILE_SET_IDENTIFIER, DStringField(x.label, 32), "File Set Identifier");
    EXPECT_TRUE(AllZero(fsd + FSD_COPYRIGHT_FILE_IDENTIFIER, FSD_ROOT_DIRECTORY_ICB - FSD_COPYRIGHT_FILE_IDENTIFIER))
        << "Copyright and Abstract File Identifiers";
    EXPECT_EQ(GetLE32(fsd + FSD_ROOT_ICB_LENGTH), 2048u) << "Root Directory ICB length";
    EXPECT_EQ(GetLE32(fsd + FSD_ROOT_ICB_BLOCK), 2u) << "Root Directory ICB block";
    EXPECT_TRUE(AllZero(fsd + FSD_ROOT_ICB_PARTITION, FSD_DOMAIN_IDENTIFIER - FSD_ROOT_ICB_PARTITION));
    ExpectBytes(fsd + FSD_DOMAIN_IDENTIFIER, DomainBytes(), "FSD Domain Identifier");
    EXPECT_TRUE(AllZero(fsd + FSD_NEXT_EXTENT, SECTOR - FSD_NEXT_EXTENT));
    EXPECT_TRUE(IsUdfTag(block(1), 8, 1, 512)) << "the terminator after the FSD carries a block number";
    EXPECT_TRUE(AllZero(block(1) + UDF_TAG_SIZE, SECTOR - UDF_TAG_SIZE));

    CheckUdfFileEntry(block(2), {2, true, 2, 140, 0, {{140, 3}}});
    CheckTimestampZone(block(2) + FE_ACCESS_TIME, x.zoneMinutes, "root File Entry access time");
    CheckUdfDirectoryStream(block(3), 140,
                            {{0, 3, 0x0A, 2, 0, {}},
                             {40, 3, 0x00, 4, 16, CS0Bytes("a.txt")},
                             {92, 3, 0x02, 5, 17, CS0Bytes("sub")}});
    CheckUdfFileEntry(block(4), {4, false, 1, 100, 16, {{100, 7}}});
    CheckUdfFileEntry(block(5), {5, true, 1, 40, 17, {{40, 6}}});
    CheckUdfDirectoryStream(block(6), 40, {{0, 6, 0x0A, 2, 0, {}}});
    if (x.data) {
        EXPECT_EQ(0, std::memcmp(block(7), x.data, 100)) << "data of a.txt";
    }
    EXPECT_TRUE(AllZero(block(7) + 100, SECTOR - 100)) << "the rest of a.txt's sector";
    if (x.bridge)
        expectZero(273, 286);
    else
        expectZero(265, 270);
}
