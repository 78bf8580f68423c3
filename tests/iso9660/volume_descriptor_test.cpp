// The ISO 9660 volume descriptor set and the two ECMA-119 date forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/byte_fields.h"
#include "core/image_plan.h"
#include "core/volume_settings.h"
#include "support/hand_tree.h"
#include "iso9660/iso_date.h"
#include "support/worked_example.h"
#include "support/system_time.h"
#include "support/volume_defaults.h"
#include "iso9660/iso_builder.h"

using worked_example::Ascii;
using worked_example::Bytes;
using worked_example::Slice;

namespace {

Bytes Repeat(Bytes unit, size_t times)
{
    Bytes out;
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class VolumeDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nTimeZoneMinutes = 540;
        ResetVolumeSettings(g_volumeSettings);
        g_volumeSettings.m_strLabel = "MYDISC";
        hand_tree::BuildWorkedExample(b);
    }
    testsupport::ScopedTimeZone m_zone{hand_tree::TEST_ZONE};
    ImagePlan b;
    uint8_t d[2048];
};

TEST_F(VolumeDescriptorTest, WorkedExampleNumbers) { worked_example::CheckDescriptors(b); }

TEST_F(VolumeDescriptorTest, PrimaryWithEmptyTexts)
{
    std::memset(d, 0xEE, sizeof d);
    CIsoBuilder(b).BuildIsoPvd(d);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(Slice(d + 1, 6), (Bytes{'C', 'D', '0', '0', '1', 1}));
    EXPECT_EQ(d[7], 0);
    EXPECT_EQ(Slice(d + 8, 32), Bytes(32, ' '));
    EXPECT_EQ(Slice(d + 40, 32), Concat({Ascii("MYDISC"), Bytes(26, ' ')}));
    EXPECT_EQ(Slice(d + 72, 8), Bytes(8, 0));
    EXPECT_EQ(Slice(d + 88, 32), Bytes(32, 0));
    EXPECT_EQ(Slice(d + 120, 8), (Bytes{1, 0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(Slice(d + 128, 4), (Bytes{0x00, 0x08, 0x08, 0x00}));
    EXPECT_EQ(Slice(d + 144, 4), Bytes(4, 0));
    EXPECT_EQ(Slice(d + 152, 4), Bytes(4, 0));
    EXPECT_EQ(Slice(d + 190, 623), Bytes(623, ' '));
    Bytes unset = Concat({Bytes(16, '0'), Bytes{0}});
    for (int off : {813, 830, 847, 864})
        EXPECT_EQ(Slice(d + off, 17), unset) << off;
    EXPECT_EQ(d[881], 1);
    EXPECT_EQ(Slice(d + 882, 2048 - 882), Bytes(2048 - 882, 0));
    // The root record's date and volume sequence number.
    EXPECT_EQ(Slice(d + 174, 7), worked_example::Date7(b.m_root.m_time));
    EXPECT_EQ(Slice(d + 182, 6), (Bytes{0, 0, 1, 0, 0, 1}));
}

TEST_F(VolumeDescriptorTest, JolietWithEmptyTexts)
{
    std::memset(d, 0xEE, sizeof d);
    CIsoBuilder(b).BuildJolietSvd(d);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(Slice(d + 1, 6), (Bytes{'C', 'D', '0', '0', '1', 1}));
    EXPECT_EQ(Slice(d + 8, 32), Concat({Bytes{0, 0}, Repeat({0x00, 0x20}, 14), Bytes{0, 0}}));
    EXPECT_EQ(Slice(d + 40, 32),
              Concat({worked_example::Ucs2("MYDISC"), Bytes{0, 0}, Repeat({0x00, 0x20}, 8), Bytes{0, 0}}));
    EXPECT_EQ(Slice(d + 88, 3), (Bytes{0x25, 0x2F, 0x45}));
    EXPECT_EQ(Slice(d + 91, 29), Bytes(29, 0));
    Bytes longField = Concat({Bytes{0, 0}, Repeat({0x00, 0x20}, 62), Bytes{0, 0}});
    for (int off : {190, 318, 446, 574})
        EXPECT_EQ(Slice(d + off, 128), longField) << off;
    Bytes fileField = Concat({Bytes{0, 0}, Repeat({0x00, 0x20}, 17), Bytes{0}});
    for (int off : {702, 739, 776})
        EXPECT_EQ(Slice(d + off, 37), fileField) << off;
    EXPECT_EQ(d[881], 1);
    EXPECT_EQ(Slice(d + 882, 2048 - 882), Bytes(2048 - 882, 0));
}

TEST_F(VolumeDescriptorTest, TextsAreCopiedAsStored)
{
    CVolumeSettings& s = g_volumeSettings;
    s.m_strSystemId = "Linux";
    s.m_strVolumeSet = "set";
    s.m_strPublisher = "pub";
    s.m_strPreparer = "prep";
    s.m_strApplication = "app";
    s.m_strCopyrightFile = "copy.txt";
    s.m_strAbstractFile = "abs.txt";
    s.m_strBibliographicFile = "bib.txt";
    CIsoBuilder(b).BuildIsoPvd(d);
    EXPECT_EQ(Slice(d + 8, 5), Ascii("Linux"));
    const struct {
        int offset;
        const char* text;
    } fields[] = {{190, "set"}, {318, "pub"}, {446, "prep"}, {574, "app"},
                  {702, "copy.txt"}, {739, "abs.txt"}, {776, "bib.txt"}};
    for (const auto& f : fields) {
        EXPECT_EQ(Slice(d + f.offset, std::strlen(f.text)), Ascii(f.text));
        EXPECT_EQ(d[f.offset + std::strlen(f.text)], ' ');
    }
    CIsoBuilder(b).BuildJolietSvd(d);
    for (const auto& f : fields) {
        EXPECT_EQ(Slice(d + f.offset, 2 * std::strlen(f.text)), worked_example::Ucs2(f.text));
        EXPECT_EQ(Slice(d + f.offset + 2 * std::strlen(f.text), 2), (Bytes{0, 0}));
    }
}

TEST_F(VolumeDescriptorTest, DatesCarryZoneUnlessUnset)
{
    CVolumeSettings& s = g_volumeSettings;
    s.m_creationTime = MakeSystemTime(2004, 1, 2, 3, 4, 5);
    s.m_modificationTime = MakeSystemTime(2010, 0, 0, 0, 0, 0);  // only the year: not unset
    CIsoBuilder(b).BuildIsoPvd(d);
    EXPECT_EQ(Slice(d + 813, 17), Concat({Ascii("2004010203040500"), Bytes{0x24}}));
    EXPECT_EQ(Slice(d + 830, 17), Concat({Ascii("2010000000000000"), Bytes{0x24}}));
    EXPECT_EQ(Slice(d + 847, 17), Concat({Bytes(16, '0'), Bytes{0}}));
    CIsoBuilder(b).BuildJolietSvd(d);
    EXPECT_EQ(Slice(d + 813, 17), Concat({Ascii("2004010203040500"), Bytes{0x24}}));
}

TEST(IsoDateTest, VolumeDateZoneByte)
{
    const struct {
        int minutes;
        uint8_t byte;
    } zones[] = {{540, 0x24}, {-210, 0xF2}, {0, 0}, {345, 23}, {-7, 0}};
    uint8_t out[17];
    for (const auto& z : zones) {
        g_nTimeZoneMinutes = z.minutes;
        IsoDateFromSystemTime(out, MakeSystemTime(1999, 12, 31, 23, 59, 58));
        EXPECT_EQ(Slice(out, 16), Ascii("1999123123595800"));
        EXPECT_EQ(out[16], z.byte) << z.minutes;
    }
}

// A part that does not fit its digits has no 17-byte form: the date is
// written as not specified.
TEST(IsoDateTest, UnrepresentableVolumeDateIsWrittenUnset)
{
    g_nTimeZoneMinutes = 540;
    uint8_t out[17];
    for (SYSTEMTIME t : {MakeSystemTime(10000, 1, 1, 0, 0, 0), MakeSystemTime(2004, 100, 1, 0, 0, 0), MakeSystemTime(2004, 1, 1, 0, 0, 65535),
                         MakeSystemTime(65535, 65535, 65535, 65535, 65535, 65535)}) {
        std::memset(out, 0xEE, sizeof out);
        IsoDateFromSystemTime(out, t);
        EXPECT_EQ(Slice(out, 17), Concat({Bytes(16, '0'), Bytes{0}}));
    }
    IsoDateFromSystemTime(out, MakeSystemTime(9999, 99, 99, 99, 99, 99));
    EXPECT_EQ(Slice(out, 17), Concat({Ascii("9999999999999900"), Bytes{0x24}}));
}

TEST(IsoDateTest, RecordingDate)
{
    testsupport::ScopedTimeZone zone(hand_tree::TEST_ZONE);
    uint8_t out[7];
    const struct {
        int64_t seconds;
        Bytes fields;  // bytes 0 to 5
    } cases[] = {
        {0, {70, 1, 1, 0, 0, 0}},
        {1073012645, {104, 1, 2, 3, 4, 5}},             // 2004-01-02 03:04:05
        {-1, {69, 12, 31, 23, 59, 59}},                  // before 1970
        {-2208988800, {0, 1, 1, 0, 0, 0}},               // 1900-01-01, the first representable
        {-2208988801, {0, 1, 1, 0, 0, 0}},               // clamped
        {-5000000000, {0, 1, 1, 0, 0, 0}},               // 1811: clamped
        {5869583999, {255, 12, 31, 23, 59, 59}},         // 2155-12-31 23:59:59, the last representable
        {5869584000, {255, 12, 31, 23, 59, 59}},         // 2156: clamped
        {40000000000, {255, 12, 31, 23, 59, 59}},        // year 3237: clamped
        {std::numeric_limits<int64_t>::max(), {255, 12, 31, 23, 59, 59}},
        {std::numeric_limits<int64_t>::min(), {0, 1, 1, 0, 0, 0}},
    };
    for (int minutes : {540, -210}) {
        g_nTimeZoneMinutes = minutes;
        for (const auto& c : cases) {
            std::memset(out, 0xEE, sizeof out);
            IsoDateFromTime(out, CTime(c.seconds));
            EXPECT_EQ(Slice(out, 6), c.fields) << c.seconds;
            EXPECT_EQ(int8_t(out[6]), minutes / 15) << c.seconds;
        }
    }
}

TEST(IsoDateTest, RecordingDateIsLocalTime)
{
    testsupport::ScopedTimeZone zone("JST-9");
    uint8_t out[7];
    IsoDateFromTime(out, CTime(1073012645));  // 03:04:05 UTC is 12:04:05 in Tokyo
    EXPECT_EQ(Slice(out, 6), (Bytes{104, 1, 2, 12, 4, 5}));
}

// Beyond the years of the recording date the local time is clamped, never
// replaced by UTC fields beside the local zone byte.
TEST(IsoDateTest, RecordingDateClampsLocalTime)
{
    struct Case {
        const char* tz;
        int minutes;
        int64_t seconds;
        Bytes fields;
    } cases[] = {
        {"JST-9", 540, 5869583999 - 5 * 3600, {255, 12, 31, 23, 59, 59}},  // 2156-01-01 04:00 in Tokyo
        {"JST-9", 540, 5869583999 - 9 * 3600, {255, 12, 31, 23, 59, 59}},  // the last second, in Tokyo
        {"JST-9", 540, 5869583999 - 9 * 3600 - 1, {255, 12, 31, 23, 59, 58}},
        {"EST5", -300, -2208988800 + 3600, {0, 1, 1, 0, 0, 0}},           // 1899-12-31 20:00 in New York
        {"EST5", -300, -2208988800 + 5 * 3600, {0, 1, 1, 0, 0, 0}},       // the first second, in New York
        {"EST5", -300, -2208988800 + 5 * 3600 + 1, {0, 1, 1, 0, 0, 1}},
    };
    testsupport::ScopedTimeZone zone(hand_tree::TEST_ZONE);
    for (const Case& c : cases) {
        zone.Set(c.tz);
        g_nTimeZoneMinutes = c.minutes;
        uint8_t out[7];
        IsoDateFromTime(out, CTime(c.seconds));
        EXPECT_EQ(Slice(out, 6), c.fields) << c.tz << " " << c.seconds;
        EXPECT_EQ(int8_t(out[6]), c.minutes / 15);
    }
    g_nTimeZoneMinutes = 0;
}

TEST_F(VolumeDescriptorTest, Terminator)
{
    std::memset(d, 0xEE, sizeof d);
    CIsoBuilder(b).BuildTerminator(d);
    EXPECT_EQ(Slice(d, 7), (Bytes{255, 'C', 'D', '0', '0', '1', 1}));
    EXPECT_EQ(Slice(d + 7, 2041), Bytes(2041, 0));
}

TEST_F(VolumeDescriptorTest, RootRecordIgnoresRootName)
{
    b.m_root.m_strShortName = "LONGROOT";
    b.m_root.m_ucs2Name = CString("A much longer root name");
    b.m_root.m_bHidden = TRUE;
    for (bool joliet : {false, true}) {
        joliet ? CIsoBuilder(b).BuildJolietSvd(d) : CIsoBuilder(b).BuildIsoPvd(d);
        EXPECT_EQ(d[156], 34);
        EXPECT_EQ(d[157], 0);
        EXPECT_EQ(d[181], 0x03);
        EXPECT_EQ(d[188], 1);
        EXPECT_EQ(d[189], 0);
        EXPECT_EQ(d[190], joliet ? 0 : ' ');
    }
}

}  // namespace
