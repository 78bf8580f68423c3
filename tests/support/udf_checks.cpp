#include "support/udf_checks.h"

#include <cstring>

#include "core/byte_fields.h"
#include "support/byte_compare.h"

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
    std::vector<uint8_t> v(64, 0);
    std::memcpy(v.data() + 1, "OSTA Compressed Unicode", 23);
    return v;
}

std::vector<uint8_t> DomainBytes()
{
    std::vector<uint8_t> v(32, 0);
    std::memcpy(v.data() + 1, "*OSTA UDF Compliant", 19);
    v[24] = 0x02;
    v[25] = 0x01;
    v[26] = 0x03;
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
    EXPECT_EQ(GetLE16(ts), uint16_t(0x1000 + (uint32_t(zone) & 0x0FFF))) << what;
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
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = uint8_t(sum + d[i]);
    const uint16_t crc = ReferenceUdfCrc(d + 16, length - 16);
    auto fail = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " in tag " << Hex(d, 16) << " (expected identifier "
                                             << identifier << ", location " << location << ", length " << length
                                             << ")";
    };
    if (GetLE16(d) != identifier)
        return fail("identifier");
    if (GetLE16(d + 2) != version)
        return fail("descriptor version");
    if (d[4] != sum)
        return fail("tag checksum");
    if (d[5] != 0 || GetLE16(d + 6) != 0)
        return fail("reserved byte or serial number");
    if (GetLE16(d + 10) != uint16_t(length - 16))
        return fail("CRC length");
    if (GetLE16(d + 8) != crc)
        return fail("descriptor CRC");
    if (GetLE32(d + 12) != location)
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
        const uint32_t padded = (38 + lfi + 3) / 4 * 4;
        EXPECT_TRUE(IsUdfTag(f, 257, e.tagLocation, padded));
        EXPECT_EQ(GetLE16(f + 16), 1u) << "File Version Number";
        EXPECT_EQ(f[18], e.characteristics) << "File Characteristics";
        EXPECT_EQ(f[19], lfi) << "L_FI";
        EXPECT_EQ(GetLE32(f + 20), 2048u) << "ICB extent length";
        EXPECT_EQ(GetLE32(f + 24), e.icbBlock) << "ICB block";
        EXPECT_EQ(GetLE16(f + 28), 0u) << "ICB partition";
        EXPECT_EQ(GetLE16(f + 30), 0u) << "ICB flags";
        EXPECT_EQ(GetLE32(f + 32), e.uniqueId) << "ICB unique id";
        EXPECT_EQ(GetLE16(f + 36), 0u) << "L_IU";
        ExpectBytes(f + 38, e.identifier, "File Identifier");
        EXPECT_TRUE(AllZero(f + 38 + lfi, padded - 38 - lfi)) << "padding";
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
    const uint32_t length = 308 + 8 * n;
    EXPECT_TRUE(IsUdfTag(fe, 261, e.block, length));
    EXPECT_EQ(GetLE32(fe + 16), 0u) << "Prior Recorded Number of Direct Entries";
    EXPECT_EQ(GetLE16(fe + 20), 4u) << "Strategy Type";
    EXPECT_EQ(GetLE16(fe + 24), 1u) << "Maximum Number of Entries";
    EXPECT_EQ(fe[27], e.directory ? 4 : 5) << "File Type";
    EXPECT_TRUE(AllZero(fe + 28, 6)) << "Parent ICB Location";
    EXPECT_EQ(GetLE16(fe + 34), 0x0230u) << "ICB Flags";
    EXPECT_EQ(GetLE32(fe + 36), 0xFFFFFFFFu) << "Uid";
    EXPECT_EQ(GetLE32(fe + 40), 0xFFFFFFFFu) << "Gid";
    EXPECT_EQ(GetLE32(fe + 44), e.directory ? 0x14A5u : 0x1084u) << "Permissions";
    EXPECT_EQ(GetLE16(fe + 48), e.linkCount) << "File Link Count";
    EXPECT_EQ(GetLE64(fe + 56), e.informationLength) << "Information Length";
    EXPECT_EQ(GetLE64(fe + 64), (e.informationLength + 2047) / 2048) << "Logical Blocks Recorded";
    EXPECT_EQ(Hex(fe + 84, 12), Hex(fe + 72, 12)) << "Modification time equals access time";
    EXPECT_EQ(Hex(fe + 96, 12), Hex(fe + 72, 12)) << "Attribute time equals access time";
    EXPECT_EQ(GetLE32(fe + 108), 1u) << "Checkpoint";
    EXPECT_TRUE(AllZero(fe + 112, 16)) << "Extended Attribute ICB";
    EXPECT_EQ(fe[129], '*') << "Implementation Identifier";
    EXPECT_EQ(GetLE64(fe + 160), e.uniqueId) << "Unique ID";
    EXPECT_EQ(GetLE32(fe + 168), 132u) << "L_EA";
    EXPECT_EQ(GetLE32(fe + 172), 8 * n) << "L_AD";

    // Extended attributes: header, free EA space, DVD CGMS info.
    const uint8_t* ea = fe + 176;
    EXPECT_TRUE(IsUdfTag(ea, 262, e.block, 24));
    EXPECT_EQ(GetLE32(ea + 16), 24u);
    EXPECT_EQ(GetLE32(ea + 20), 132u);
    const uint8_t* a1 = ea + 24;
    EXPECT_EQ(GetLE32(a1), 2048u);
    EXPECT_EQ(a1[4], 1);
    EXPECT_EQ(GetLE32(a1 + 8), 52u);
    EXPECT_EQ(GetLE32(a1 + 12), 4u);
    std::vector<uint8_t> id1(32, 0);
    std::memcpy(id1.data() + 1, "*UDF FreeEASpace", 16);
    id1[24] = 2;
    id1[25] = 1;
    ExpectBytes(a1 + 16, id1, "*UDF FreeEASpace");
    EXPECT_EQ(GetLE16(a1 + 48), 0x0561u) << "FreeEASpace header checksum";
    EXPECT_EQ(GetLE16(a1 + 50), 0u);
    const uint8_t* a2 = a1 + 52;
    EXPECT_EQ(GetLE32(a2), 2048u);
    EXPECT_EQ(a2[4], 1);
    EXPECT_EQ(GetLE32(a2 + 8), 56u);
    EXPECT_EQ(GetLE32(a2 + 12), 8u);
    std::vector<uint8_t> id2(32, 0);
    std::memcpy(id2.data() + 1, "*UDF DVD CGMS Info", 18);
    id2[24] = 2;
    id2[25] = 1;
    ExpectBytes(a2 + 16, id2, "*UDF DVD CGMS Info");
    EXPECT_EQ(GetLE16(a2 + 48), 0x0549u) << "CGMS header checksum";
    EXPECT_TRUE(AllZero(a2 + 50, 6));

    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(GetLE32(fe + 308 + 8 * i), e.extents[i].first) << "extent length " << i;
        EXPECT_EQ(GetLE32(fe + 312 + 8 * i), e.extents[i].second) << "extent position " << i;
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
        EXPECT_EQ(p[0], 0) << vsd[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 1), 5), vsd[i]);
        EXPECT_EQ(p[6], 1) << vsd[i];
        EXPECT_TRUE(AllZero(p + 7, SECTOR - 7)) << vsd[i];
    }
    expectZero(vrs + 3, 31);

    // Both volume descriptor sequences.
    for (uint32_t g : {32u, 48u}) {
        SCOPED_TRACE("volume descriptor sequence at " + std::to_string(g));
        const uint8_t* pvd = sector(g);
        EXPECT_TRUE(IsUdfTag(pvd, 1, g, 512));
        EXPECT_EQ(GetLE32(pvd + 16), 0u);
        ExpectBytes(pvd + 24, DStringField(x.label, 32), "Volume Identifier");
        EXPECT_EQ(GetLE16(pvd + 56), 1u);
        EXPECT_EQ(GetLE16(pvd + 58), 1u);
        EXPECT_EQ(GetLE16(pvd + 60), 2u);
        EXPECT_EQ(GetLE16(pvd + 62), 2u);
        EXPECT_EQ(GetLE32(pvd + 64), 1u);
        EXPECT_EQ(GetLE32(pvd + 68), 1u);
        EXPECT_EQ(pvd[72], 0x10) << "Volume Set Identifier is a 16-bit d-string";
        EXPECT_GE(pvd[199], 33) << "Volume Set Identifier holds at least its unique part";
        ExpectBytes(pvd + 200, CharspecBytes(), "Descriptor Character Set");
        ExpectBytes(pvd + 264, CharspecBytes(), "Explanatory Character Set");
        CheckTimestampZone(pvd + 376, x.zoneMinutes, "PVD Recording Date and Time");
        EXPECT_EQ(pvd[389], '*');
        EXPECT_TRUE(AllZero(pvd + 420, SECTOR - 420));

        const uint8_t* iuvd = sector(g + 1);
        EXPECT_TRUE(IsUdfTag(iuvd, 4, g + 1, 512));
        EXPECT_EQ(GetLE32(iuvd + 16), 1u);
        std::vector<uint8_t> lvInfo(32, 0);
        std::memcpy(lvInfo.data() + 1, "*UDF LV Info", 12);
        lvInfo[24] = 2;
        lvInfo[25] = 1;
        ExpectBytes(iuvd + 20, lvInfo, "*UDF LV Info");
        ExpectBytes(iuvd + 52, CharspecBytes(), "LVI Charset");
        ExpectBytes(iuvd + 116, DStringField(x.label, 128), "Logical Volume Identifier");
        EXPECT_TRUE(AllZero(iuvd + 244, 108)) << "LV Info";
        EXPECT_EQ(iuvd[353], '*');
        EXPECT_TRUE(AllZero(iuvd + 384, SECTOR - 384));

        const uint8_t* pd = sector(g + 2);
        EXPECT_TRUE(IsUdfTag(pd, 5, g + 2, 512));
        EXPECT_EQ(GetLE32(pd + 16), 2u);
        EXPECT_EQ(GetLE16(pd + 20), 1u) << "Partition Flags";
        EXPECT_EQ(GetLE16(pd + 22), 0u) << "Partition Number";
        EXPECT_EQ(pd[24], 0) << "Partition Contents flags";
        ExpectText(pd + 25, "+NSR02", 23, "Partition Contents");
        EXPECT_TRUE(AllZero(pd + 48, 184 - 48)) << "Partition Contents suffix and use";
        EXPECT_EQ(GetLE32(pd + 184), 1u) << "Access Type";
        EXPECT_EQ(GetLE32(pd + 188), 257u) << "Partition Starting Location";
        EXPECT_EQ(GetLE32(pd + 192), 8u) << "Partition Length";
        EXPECT_EQ(pd[197], '*');
        EXPECT_TRUE(AllZero(pd + 228, SECTOR - 228));

        const uint8_t* lvd = sector(g + 3);
        EXPECT_TRUE(IsUdfTag(lvd, 6, g + 3, 446));
        EXPECT_EQ(GetLE32(lvd + 16), 3u);
        ExpectBytes(lvd + 20, CharspecBytes(), "LVD Descriptor Character Set");
        ExpectBytes(lvd + 84, DStringField(x.label, 128), "LVD Logical Volume Identifier");
        EXPECT_EQ(GetLE32(lvd + 212), 2048u) << "Logical Block Size";
        ExpectBytes(lvd + 216, DomainBytes(), "Domain Identifier");
        EXPECT_EQ(GetLE32(lvd + 248), 4096u) << "File Set Descriptor extent length";
        EXPECT_EQ(GetLE32(lvd + 252), 0u);
        EXPECT_EQ(GetLE16(lvd + 256), 0u);
        EXPECT_EQ(GetLE32(lvd + 264), 6u) << "Map Table Length";
        EXPECT_EQ(GetLE32(lvd + 268), 1u) << "Number of Partition Maps";
        EXPECT_EQ(lvd[273], '*');
        EXPECT_EQ(GetLE32(lvd + 432), 4096u) << "Integrity Sequence Extent length";
        EXPECT_EQ(GetLE32(lvd + 436), 64u) << "Integrity Sequence Extent location";
        ExpectBytes(lvd + 440, {1, 6, 1, 0, 0, 0}, "Partition Map");
        EXPECT_TRUE(AllZero(lvd + 446, SECTOR - 446));

        const uint8_t* usd = sector(g + 4);
        EXPECT_TRUE(IsUdfTag(usd, 7, g + 4, 24));
        EXPECT_EQ(GetLE32(usd + 16), 4u);
        EXPECT_TRUE(AllZero(usd + 20, SECTOR - 20));

        const uint8_t* td = sector(g + 5);
        EXPECT_TRUE(IsUdfTag(td, 8, g + 5, 512));
        EXPECT_TRUE(AllZero(td + 16, SECTOR - 16));
    }
    // The reserve sequence repeats the main one; only tags (and the random
    // part of the Volume Set Identifier) differ.
    for (uint32_t i = 1; i < 6; ++i)
        EXPECT_EQ(0, std::memcmp(sector(32 + i) + 16, sector(48 + i) + 16, SECTOR - 16)) << "descriptor " << i;
    EXPECT_EQ(0, std::memcmp(sector(32) + 16, sector(48) + 16, 72 - 16));
    EXPECT_EQ(0, std::memcmp(sector(32) + 200, sector(48) + 200, SECTOR - 200));
    expectZero(38, 47);
    expectZero(54, 63);

    // Integrity sequence.
    const uint8_t* lvid = sector(64);
    EXPECT_TRUE(IsUdfTag(lvid, 9, 64, 134));
    CheckTimestampZone(lvid + 16, x.zoneMinutes, "LVID Recording Date and Time");
    EXPECT_EQ(Hex(lvid + 16, 12), Hex(sector(32) + 376, 12)) << "LVID and PVD recording times";
    EXPECT_EQ(GetLE32(lvid + 28), 1u) << "Integrity Type: close";
    EXPECT_TRUE(AllZero(lvid + 32, 8)) << "Next Integrity Extent";
    EXPECT_EQ(GetLE64(lvid + 40), 18u) << "Unique ID";
    EXPECT_TRUE(AllZero(lvid + 48, 24));
    EXPECT_EQ(GetLE32(lvid + 72), 1u) << "Number of Partitions";
    EXPECT_EQ(GetLE32(lvid + 76), 46u) << "Length of Implementation Use";
    EXPECT_EQ(GetLE32(lvid + 80), 0u) << "Free Space Table";
    EXPECT_EQ(GetLE32(lvid + 84), 8u) << "Size Table";
    EXPECT_EQ(lvid[89], '*');
    EXPECT_EQ(GetLE32(lvid + 120), 1u) << "Number of Files";
    EXPECT_EQ(GetLE32(lvid + 124), 2u) << "Number of Directories";
    EXPECT_EQ(GetLE16(lvid + 128), 0x0102u);
    EXPECT_EQ(GetLE16(lvid + 130), 0x0102u);
    EXPECT_EQ(GetLE16(lvid + 132), 0x0102u);
    EXPECT_TRUE(AllZero(lvid + 134, SECTOR - 134));
    EXPECT_TRUE(IsUdfTag(sector(65), 8, 65, 512));
    EXPECT_TRUE(AllZero(sector(65) + 16, SECTOR - 16));
    expectZero(66, 255);

    // Anchors.
    for (uint32_t s : {256u, total - 1}) {
        SCOPED_TRACE("anchor at " + std::to_string(s));
        const uint8_t* avdp = sector(s);
        EXPECT_TRUE(IsUdfTag(avdp, 2, s, 512));
        EXPECT_EQ(GetLE32(avdp + 16), 32768u);
        EXPECT_EQ(GetLE32(avdp + 20), 32u);
        EXPECT_EQ(GetLE32(avdp + 24), 32768u);
        EXPECT_EQ(GetLE32(avdp + 28), 48u);
        EXPECT_TRUE(AllZero(avdp + 32, SECTOR - 32));
    }

    // Partition: blocks count from sector 257.
    auto block = [&](uint32_t b) { return sector(257 + b); };
    const uint8_t* fsd = block(0);
    EXPECT_TRUE(IsUdfTag(fsd, 256, 0, 512));
    CheckTimestampZone(fsd + 16, x.zoneMinutes, "FSD Recording Date and Time");
    EXPECT_EQ(GetLE16(fsd + 28), 3u);
    EXPECT_EQ(GetLE16(fsd + 30), 3u);
    EXPECT_EQ(GetLE32(fsd + 32), 1u);
    EXPECT_EQ(GetLE32(fsd + 36), 1u);
    EXPECT_EQ(GetLE32(fsd + 40), 0u);
    EXPECT_EQ(GetLE32(fsd + 44), 0u);
    ExpectBytes(fsd + 48, CharspecBytes(), "Logical Volume Identifier Character Set");
    ExpectBytes(fsd + 112, DStringField(x.label, 128), "FSD Logical Volume Identifier");
    ExpectBytes(fsd + 240, CharspecBytes(), "File Set Character Set");
    ExpectBytes(fsd + 304, DStringField(x.label, 32), "File Set Identifier");
    EXPECT_TRUE(AllZero(fsd + 336, 64)) << "Copyright and Abstract File Identifiers";
    EXPECT_EQ(GetLE32(fsd + 400), 2048u) << "Root Directory ICB length";
    EXPECT_EQ(GetLE32(fsd + 404), 2u) << "Root Directory ICB block";
    EXPECT_TRUE(AllZero(fsd + 408, 8));
    ExpectBytes(fsd + 416, DomainBytes(), "FSD Domain Identifier");
    EXPECT_TRUE(AllZero(fsd + 448, SECTOR - 448));
    EXPECT_TRUE(IsUdfTag(block(1), 8, 1, 512)) << "the terminator after the FSD carries a block number";
    EXPECT_TRUE(AllZero(block(1) + 16, SECTOR - 16));

    CheckUdfFileEntry(block(2), {2, true, 2, 140, 0, {{140, 3}}});
    CheckTimestampZone(block(2) + 72, x.zoneMinutes, "root File Entry access time");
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
