// Descriptor tags, the CRC and the basic UDF fields.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "support/scoped_env.h"
#include "support/udf_checks.h"
#include "udf/descriptor_tag.h"
#include "support/byte_compare.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) { return testsupport::HexBytes(p, n); }

// Fixes the CRC's parameters with known answers: 0x31C3 for "123456789" belongs to polynomial
// 0x1021 with a start value of 0 and no bit reflection.
TEST(UdfCrc, StandardVectors)
{
    const uint8_t ecma[] = {0x70, 0x6A, 0x77};
    EXPECT_EQ(UdfCrc(ecma, 3), 0x3299);
    const char* digits = "123456789";
    EXPECT_EQ(UdfCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
    // With a start value of 0, zero bytes leave the CRC at 0 whatever their number, so an all-zero
    // descriptor body has CRC 0.
    const std::vector<uint8_t> zeros(2048, 0);
    EXPECT_EQ(UdfCrc(zeros.data(), 2048), 0);
    EXPECT_EQ(UdfCrc(ecma, 0), 0);
    // The count is signed; a negative one must give the start value, as an empty run does.
    EXPECT_EQ(UdfCrc(ecma, -5), 0);
}

TEST(UdfCrc, TableAgreesWithBitwiseCrcOnEveryByteAndALongRun)
{
    // One-byte runs take the byte-by-byte path, and the 256 values reach each entry of its table.
    for (int i = 0; i < 256; ++i) {
        const uint8_t b = uint8_t(i);
        ASSERT_EQ(UdfCrc(&b, 1), ReferenceUdfCrc(&b, 1)) << "byte " << i;
    }
    // 131 is odd, so the pattern passes through all 256 byte values before repeating. 5000 bytes
    // are 625 groups of eight with no remainder.
    std::vector<uint8_t> run(5000);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(UdfCrc(run.data(), int32_t(run.size())), ReferenceUdfCrc(run.data(), run.size()));
}

// The CRC takes eight bytes at a time and the rest one by one: every length
// from 0 to 40 at every start within a word, and random runs of descriptor
// sizes, agree with the bitwise CRC.
TEST(UdfCrc, EightAtATimeAgreesWithBitwiseCrcAtEveryLengthAndStart)
{
    std::vector<uint8_t> data(4096 + 16);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The byte is
    // taken from bit 16 upward because the low bits of such a generator repeat after short
    // periods.
    uint32_t state = 12345;
    for (uint8_t& b : data) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    // Lengths up to 40 combine each remainder from 0 to 7 with zero to four groups of eight, and
    // 40 itself makes five groups.
    for (size_t start = 0; start < 8; ++start)
        for (size_t length = 0; length <= 40; ++length)
            ASSERT_EQ(UdfCrc(data.data() + start, int32_t(length)), ReferenceUdfCrc(data.data() + start, length))
                << "start " << start << ", length " << length;
    // The first three lengths are 512, 2048 and 4096 less the 16-byte tag. Starting at 3 keeps the
    // run off a word boundary, and the longest ends at 4099, inside the 4112 bytes.
    for (size_t length : {size_t(496), size_t(2032), size_t(4080), size_t(4096)})
        EXPECT_EQ(UdfCrc(data.data() + 3, int32_t(length)), ReferenceUdfCrc(data.data() + 3, length)) << length;
}

// The body is zero, so the CRC is 0 and the checksum can be followed by hand: 08 + 02 + F0 + 01 +
// 25 = 0x120, of which the low byte 20 is stored at offset 4. F0 01 is the CRC length 496, that is
// 512 - 16.
TEST(UdfTag, TerminatingDescriptorAt37)
{
    std::vector<uint8_t> d(2048, 0);
    UdfSetTag(d.data(), UDF_TAG_TERMINATING, 37, UDF_TERMINATING_LENGTH);
    EXPECT_EQ(Hex(d.data(), 16), "08 00 02 00 20 00 00 00 00 00 F0 01 25 00 00 00");
    EXPECT_TRUE(IsUdfTag(d.data(), 8, 37, 512));
}

TEST(UdfTag, AnchorAt256)
{
    std::vector<uint8_t> d(2048, 0);
    // The two extents (length, then sector) must be in place before the tag is set, since the CRC
    // is taken over them. 32768 bytes are 16 sectors, so the first extent ends where the second
    // begins, at 48.
    PutLE32(d.data() + 16, 32768);
    PutLE32(d.data() + 20, 32);
    PutLE32(d.data() + 24, 32768);
    PutLE32(d.data() + 28, 48);
    UdfSetTag(d.data(), UDF_TAG_ANCHOR, 256, UDF_ANCHOR_LENGTH);
    EXPECT_EQ(Hex(d.data(), 16), "02 00 02 00 CE 00 00 00 01 D7 F0 01 00 01 00 00");
}

TEST(UdfTag, OverwritesStaleTagBytesAndCoversOnlyItsLength)
{
    // The 0xAB fill shows up any tag byte left unwritten and any CRC that runs past byte 24.
    std::vector<uint8_t> d(2048, 0xAB);
    std::memset(d.data() + 16, 0, 8);
    UdfSetTag(d.data(), UDF_TAG_UNALLOCATED_SPACE, 36, UDF_UNALLOCATED_SPACE_LENGTH);
    // Bytes 24 onward are outside the descriptor: the CRC of eight zero bytes.
    EXPECT_EQ(GetLE16(d.data() + TAG_DESCRIPTOR_CRC), 0);
    EXPECT_EQ(GetLE16(d.data() + TAG_DESCRIPTOR_CRC_LENGTH), 8);
    EXPECT_TRUE(IsUdfTag(d.data(), 7, 36, 24));
    // A changed byte inside the descriptor changes the CRC.
    d[20] = 1;
    EXPECT_FALSE(IsUdfTag(d.data(), 7, 36, 24));
    // Tagging again starts from a filled tag: the old checksum and CRC have to be replaced, not
    // counted into the new ones.
    UdfSetTag(d.data(), UDF_TAG_UNALLOCATED_SPACE, 36, UDF_UNALLOCATED_SPACE_LENGTH);
    EXPECT_TRUE(IsUdfTag(d.data(), 7, 36, 24));
}

TEST(UdfFields, Charspec)
{
    uint8_t f[64];
    // The 0xFF fill makes a byte that the call leaves untouched fail the zero checks below.
    std::memset(f, 0xFF, sizeof(f));
    UdfSetCharspec(f);
    EXPECT_EQ(f[0], 0);
    // The text is exactly 23 characters and fills bytes 1 to 23, with no terminator of its own.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 1), 23), "OSTA Compressed Unicode");
    for (int i = 24; i < 64; ++i)
        EXPECT_EQ(f[i], 0) << i;
}

TEST(UdfFields, DomainIdentifier)
{
    uint8_t f[32];
    std::memset(f, 0xFF, sizeof(f));
    UdfSetDomainId(f);
    // The identifier takes 19 of its 23 bytes, so four zeros follow it. The suffix then starts
    // with the revision 0x0102, low byte first.
    EXPECT_EQ(Hex(f, 32),
              "00 2A 4F 53 54 41 20 55 44 46 20 43 6F 6D 70 6C 69 61 6E 74 00 00 00 00 "
              "02 01 03 00 00 00 00 00");
}

TEST(UdfFields, ImplementationIdentifier)
{
    struct Case {
        std::string name;
        std::string identifier;  // 23 bytes expected after the flags
    };
    // The asterisk uses one of the 23 bytes, which leaves 22 for the name: the 30-character name
    // is cut there, the 22-character one just fits, and an empty name leaves the asterisk alone.
    const Case cases[] = {
        {"", std::string("*") + std::string(22, '\0')},
        {"ABCDE", std::string("*ABCDE") + std::string(17, '\0')},
        {"0123456789abcdefghijklmnopqrst", "*0123456789abcdefghijkl"},
        {"0123456789abcdefghijkl", "*0123456789abcdefghijkl"},
    };
    // The settings record is shared with other tests. The checks below are all EXPECT, so a
    // failure still reaches the line that puts the name back.
    const CString saved = g_volumeSettings.m_strUdfImplId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_volumeSettings.m_strUdfImplId = c.name;
        uint8_t f[32];
        std::memset(f, 0xFF, sizeof(f));
        UdfSetImplId(f);
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 1), 23), c.identifier);
        for (int i = 24; i < 32; ++i)
            EXPECT_EQ(f[i], 0) << i;
    }
    // The name's bytes are copied as stored, cut at 22 bytes, but never in
    // the middle of a character.
    g_volumeSettings.m_strUdfImplId = "日本語のなまえ12345";  // 3 bytes a character
    // This name has 7 x 3 + 5 = 26 bytes; the cut at 22 falls after the digit 1, between two
    // characters, so all 22 bytes are used.
    uint8_t f[32];
    UdfSetImplId(f);
    EXPECT_EQ(0, std::memcmp(f + 2, g_volumeSettings.m_strUdfImplId.data(), 22));
    g_volumeSettings.m_strUdfImplId = "日本語のなまえです";  // 27 bytes: 7 whole characters fit
    std::memset(f, 0xFF, sizeof(f));
    UdfSetImplId(f);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 2), 21), "日本語のなまえ");
    // The eighth character would need name bytes 21 to 23 but only 21 is left, so it is dropped
    // whole and its place is zeroed.
    EXPECT_EQ(f[23], 0);
    g_volumeSettings.m_strUdfImplId = saved;
}

// The top four bits hold type 1 and the low twelve the offset in minutes as two's complement: 540
// is 0x21C, giving 0x121C, and -300 is 4096 - 300 = 0xED4, giving 0x1ED4.
TEST(UdfTimestamp, TypeAndTimeZone)
{
    const std::pair<int32_t, uint16_t> cases[] = {
        {540, 0x121C}, {-300, 0x1ED4}, {0, 0x1000}, {-720, 0x1D30}, {840, 0x1348},
    };
    for (const auto& [zone, value] : cases) {
        EXPECT_EQ(UdfTypeAndTimeZone(zone), value) << zone;
        uint8_t f[12];
        UdfTimestampFromSystemTime(f, SYSTEMTIME{}, zone);
        EXPECT_EQ(GetLE16(f), value);
    }
}

TEST(UdfTimestamp, FromSystemTimeDropsMillisecondsAndValidatesNothing)
{
    SYSTEMTIME st;
    st.wYear = 2010;
    st.wMonth = 1;
    st.wDay = 14;
    st.wHour = 2;
    st.wMinute = 1;
    st.wSecond = 17;
    st.wMilliseconds = 500;
    st.wDayOfWeek = 4;
    uint8_t f[12];
    std::memset(f, 0xFF, sizeof(f));
    EXPECT_EQ(UdfTimestampFromSystemTime(f, st, 540), f);
    // Year 2010 is DA 07, low byte first. Byte 9 counts hundredths of a second, where 500 ms would
    // have shown as 32; it stays 0.
    EXPECT_EQ(Hex(f, 12), "1C 12 DA 07 01 0E 02 01 11 00 00 00");

    std::memset(f, 0xFF, sizeof(f));
    // An unset date has month 0 and day 0, which are passed through as they are; only the type and
    // zone field is filled.
    UdfTimestampFromSystemTime(f, SYSTEMTIME{}, 0);
    EXPECT_EQ(Hex(f, 12), "00 10 00 00 00 00 00 00 00 00 00 00");
}

// One instant in seconds since 1970 UTC, the TZ string it is converted under and the offset in
// minutes passed along with it. The two must agree, and their signs are opposite: POSIX counts
// hours west of UTC, so JST-9 goes with +540.
struct TimeCase {
    const char* what;
    int64_t seconds;
    const char* tz;
    int32_t zone;
    const char* bytes;  // the 12 bytes
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside TimeCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class UdfTimestampFromTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UdfTimestampFromTimeTest, Bytes)
{
    const TimeCase& c = GetParam();
    // Declared before the conversion and alive until the test ends, so the local time is worked
    // out under the case's zone.
    testsupport::ScopedTimeZone zone(c.tz);
    uint8_t f[12];
    std::memset(f, 0xFF, sizeof(f));
    UdfTimestampFromTime(f, CTime(c.seconds), c.zone);
    EXPECT_EQ(Hex(f, 12), c.bytes) << c.what;
}

// 1263394800 is 2010-01-13 15:00:00 UTC, 2010-01-14 00:00:00 in Tokyo.
INSTANTIATE_TEST_SUITE_P(
    Cases, UdfTimestampFromTimeTest,
    ::testing::Values(
        TimeCase{"local time of a zone east of UTC", 1263394800, "JST-9", 540, "1C 12 DA 07 01 0E 00 00 00 00 00 00"},
        TimeCase{"UTC", 1263394800, "UTC0", 0, "00 10 DA 07 01 0D 0F 00 00 00 00 00"},
        TimeCase{"the epoch", 0, "UTC0", 0, "00 10 B2 07 01 01 00 00 00 00 00 00"},
        // Before 1970 and far from the epoch: a true calendar time, whether
        // the platform converts it or not.
        TimeCase{"one second before 1970", -1, "UTC0", 0, "00 10 B1 07 0C 1F 17 3B 3B 00 00 00"},
        TimeCase{"year 1900", -2208988800, "UTC0", 0, "00 10 6C 07 01 01 00 00 00 00 00 00"},
        TimeCase{"year 3000", 32503680000, "UTC0", 0, "00 10 B8 0B 01 01 00 00 00 00 00 00"},
        // Outside the years 1 to 9999: clamped to the nearest instant.
        TimeCase{"far future", std::numeric_limits<int64_t>::max(), "JST-9", 540,
                 "1C 12 0F 27 0C 1F 17 3B 3B 00 00 00"},
        TimeCase{"far past", std::numeric_limits<int64_t>::min(), "JST-9", 540,
                 "1C 12 01 00 01 01 00 00 00 00 00 00"},
        TimeCase{"year 10000", 253402300800, "UTC0", 0, "00 10 0F 27 0C 1F 17 3B 3B 00 00 00"}),
    [](const ::testing::TestParamInfo<TimeCase>& info) {
        // GoogleTest accepts no spaces or punctuation in a test name, so "year 1900" becomes
        // year1900. Descriptions must still differ once reduced this way, as duplicate names are
        // rejected.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

}  // namespace
