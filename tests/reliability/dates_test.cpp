// Dates out of every range: the command line's --date and --time bounds,
// volume dates whose parts are 0, 13, 99 or 65535, file times before 1970
// and after 2106. Bad input on the command line is refused with its usage
// text; everything else gives fields of sound values that readers accept.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "iso9660/directory_record.h"
#include "support/reliability.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"
#include "support/sector_sinks.h"
#include "support/system_time.h"
#include "udf/file_entry_descriptor.h"

using namespace testsupport;
using namespace reliability;

namespace {

class Dates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplyFixedSettings();
        MakePatternFile(m_dir / "src/a.txt", 3000, 1);
        MakeFolders(m_dir / "src/sub");
    }
    void TearDown() override { ApplyFixedSettings(); }
    QuietMessages m_quiet;
    TempFolder m_dir{"zorvane-dates"};
};

// A 7-byte recording date (ECMA-119 9.1.5): month 1-12, day 1-31, hour,
// minute and second in range.
::testing::AssertionResult IsSoundRecordingDate(const uint8_t* d)
{
    if (d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31 || d[3] > 23 || d[4] > 59 || d[5] > 59)
        return ::testing::AssertionFailure() << "recording date " << int(d[0]) << "/" << int(d[1]) << "/"
                                             << int(d[2]) << " " << int(d[3]) << ":" << int(d[4]) << ":" << int(d[5]);
    return ::testing::AssertionSuccess();
}

// A 12-byte UDF timestamp (ECMA-167 1/7.3): year 1-9999, month 1-12, day
// 1-31, hour, minute, second and the fractions in range.
::testing::AssertionResult IsSoundTimestamp(const uint8_t* t)
{
    const unsigned year = unsigned(t[2]) | unsigned(t[3]) << 8;
    if (year < 1 || year > 9999 || t[4] < 1 || t[4] > 12 || t[5] < 1 || t[5] > 31 || t[6] > 23 || t[7] > 59 ||
        t[8] > 59 || t[9] > 99 || t[10] > 99 || t[11] > 99)
        return ::testing::AssertionFailure() << "timestamp " << year << "-" << int(t[4]) << "-" << int(t[5]) << " "
                                             << int(t[6]) << ":" << int(t[7]) << ":" << int(t[8]);
    return ::testing::AssertionSuccess();
}

// A 17-byte volume date (ECMA-119 8.4.26.1): sixteen digits.
::testing::AssertionResult IsSoundVolumeDate(const uint8_t* d)
{
    for (int i = 0; i < 16; ++i)
        if (d[i] < '0' || d[i] > '9')
            return ::testing::AssertionFailure() << "volume date byte " << i << " is " << int(d[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(Dates, CommandLineDateAndTimeBounds)
{
    struct Case {
        const char* option;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"--date", "0001-01-01", true},  {"--date", "9999-12-31", true},  {"--date", "2000-02-29", true},
        {"--date", "1969-12-31", true},  {"--date", "2106-02-08", true},  {"--date", "0000-01-01", false},
        {"--date", "10000-01-01", false}, {"--date", "2001-02-29", false}, {"--date", "1900-02-29", false},
        {"--date", "2000-13-01", false}, {"--date", "2000-00-10", false}, {"--date", "2000-01-32", false},
        {"--date", "2000-01-00", false}, {"--date", "2000-1-1", false},   {"--date", "", false},
        {"--date", "２０００-01-01", false}, {"--date", "-001-01-01", false},
        {"--time", "00:00:00", true},    {"--time", "23:59:59", true},    {"--time", "24:00:00", false},
        {"--time", "23:60:00", false},   {"--time", "23:59:60", false},   {"--time", "1:2:3", false},
        {"--time", "99:99:99", false},   {"--time", "", false},
    };
    for (const Case& c : cases) {
        for (int kind : {FS_UDF_BRIDGE, FS_UDF}) {
            SCOPED_TRACE(std::string(c.option) + " " + c.value + " " + KindName(kind));
            const std::string image = m_dir / "dated.iso";
            RemoveTree(image);
            const ProcessResult r = RunProcess(WithTimeLimit(
                120, {ZorvaneBinary(), "--kind", KindName(kind), c.option, c.value, m_dir / "src", image}));
            if (c.accepted) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                CImageBuilder plan;
                ASSERT_TRUE(plan.Plan(m_dir / "src", kind));
                EXPECT_EQ(ReadBack(image, plan, kind, m_dir.Path(), false), "");
                const std::string bytes = ReadWholeFile(image);
                ASSERT_EQ(bytes.size(), plan.GetImageBytes());
                const auto* pvd = reinterpret_cast<const uint8_t*>(bytes.data()) + 32 * SECTOR_SIZE;
                EXPECT_TRUE(IsSoundTimestamp(pvd + 376));  // ECMA-167 3/10.1 Recording Date and Time
            } else {
                EXPECT_EQ(r.exitCode, 2) << r.err;
                const std::string expected =
                    std::string("zorvane: ") + (c.option == std::string("--date") ? "--date needs a date YYYY-MM-DD"
                                                                                  : "--time needs a time HH:MM:SS");
                EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
                EXPECT_FALSE(PathExists(image));
            }
        }
    }
}

// Volume dates with parts 0, 13, 99 and 65535 (what an INI file can leave
// in a SYSTEMTIME): every ISO 9660 volume date holds sixteen digits (an
// unrepresentable date is recorded as not specified). The creation date
// that the run applies over the INI's (the folder's time or --date) is what
// the UDF descriptors record, so their timestamps are sound. The UDF
// timestamp builder itself copies the parts it is given, so a creation date
// left out of range (possible only for a caller that applies no date) is
// checked for an image that the readers still accept, at the end.
TEST_F(Dates, VolumeDatesWithPartsOutOfRange)
{
    const uint16_t parts[] = {0, 1, 13, 31, 32, 59, 60, 99, 100, 1899, 1900, 9999, 10000, 65535};
    for (uint16_t a : parts) {
        for (uint16_t b : {uint16_t(0), uint16_t(13), uint16_t(99), uint16_t(65535)}) {
            SCOPED_TRACE("parts " + std::to_string(a) + ", " + std::to_string(b));
            SYSTEMTIME odd{};
            odd.wYear = a;
            odd.wMonth = b;
            odd.wDay = b;
            odd.wHour = b;
            odd.wMinute = a;
            odd.wSecond = b;
            SYSTEMTIME other = odd;
            other.wYear = b;
            other.wMonth = uint16_t(a % 14);
            g_volumeSettings.m_creationTime = odd;
            g_volumeSettings.m_modificationTime = other;
            g_volumeSettings.m_expirationTime = odd;
            g_volumeSettings.m_effectiveTime = other;
            const SYSTEMTIME date = MakeSystemTime(1999, 12, 31, 0, 0, 0);
            const SYSTEMTIME time = MakeSystemTime(0, 0, 0, 23, 59, 59);
            g_volumeSettings.ApplyLabelAndDate("DATES", &date, &time);
            for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
                CImageBuilder image;
                ASSERT_TRUE(image.Plan(m_dir / "src", kind));
                MemorySink sink;
                sink.Install(image);
                ASSERT_TRUE(image.Write()) << KindName(kind);
                const auto* bytes = reinterpret_cast<const uint8_t*>(sink.Bytes().data());
                for (int vd : {16, 17})
                    for (int field : {813, 830, 847, 864})  // ECMA-119 8.4.26-29
                        EXPECT_TRUE(IsSoundVolumeDate(bytes + vd * SECTOR_SIZE + field)) << vd << " " << field;
                if (image.m_bUdf) {
                    for (uint32_t vds : {image.SectorOf(EXTENT_MAIN_VDS), image.SectorOf(EXTENT_RESERVE_VDS)})
                        EXPECT_TRUE(IsSoundTimestamp(bytes + vds * SECTOR_SIZE + 376));
                    EXPECT_TRUE(IsSoundTimestamp(bytes + image.SectorOf(EXTENT_INTEGRITY) * SECTOR_SIZE + 16));  // 3/10.10
                    EXPECT_TRUE(IsSoundTimestamp(bytes + image.m_nPartitionStart * SECTOR_SIZE + 16));  // 4/14.1
                }
            }
        }
    }
    // Every date at its worst, the creation date included, read back.
    SYSTEMTIME worst{};
    worst.wYear = worst.wMonth = worst.wDay = worst.wHour = worst.wMinute = worst.wSecond = 65535;
    g_volumeSettings.m_creationTime = g_volumeSettings.m_modificationTime = worst;
    g_volumeSettings.m_expirationTime = g_volumeSettings.m_effectiveTime = worst;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(KindName(kind));
        EXPECT_EQ(BuildAndReadBack(m_dir / "src", kind, m_dir / "worst.iso", m_dir.Path()), "");
    }
}

// File times before 1970, before 1900, after 2106 and far beyond: every
// directory record and File Entry holds a sound date, and readers accept it.
TEST_F(Dates, FileTimesOutOfRange)
{
    const int64_t times[] = {-1, -1000000000LL, -2208988800LL - 1, -62135596800LL, 0, 4294967296LL + 1000,
                             7258118400LL, 253402300800LL, 300000000000LL};
    for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
        const std::string path = m_dir / ("src/t" + std::to_string(i) + ".txt");
        MakePatternFile(path, 100, uint32_t(i));
        SetFileTime(path, times[i]);
    }
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        SCOPED_TRACE(KindName(kind));
        CImageBuilder image;
        ASSERT_TRUE(image.Plan(m_dir / "src", kind));
        std::vector<uint8_t> buffer(SECTOR_SIZE);
        for (const CFileEntry* f : image.m_files) {
            SCOPED_TRACE(f->GetPath() + " at " + std::to_string(f->m_time.GetTime()));
            if (image.m_bIso) {
                std::fill(buffer.begin(), buffer.end(), 0);
                FillIsoRecord(*f, buffer.data());
                EXPECT_TRUE(IsSoundRecordingDate(buffer.data() + 18));  // ECMA-119 9.1.5
                std::fill(buffer.begin(), buffer.end(), 0);
                FillJolietRecord(*f, buffer.data());
                EXPECT_TRUE(IsSoundRecordingDate(buffer.data() + 18));
            }
            if (image.m_bUdf) {
                std::fill(buffer.begin(), buffer.end(), 0);
                BuildFileEntry(*f, PARTITION_START, buffer.data(), SECTOR_SIZE);
                for (int field : {72, 84, 96})  // ECMA-167 4/14.9 access, modification, attribute
                    EXPECT_TRUE(IsSoundTimestamp(buffer.data() + field)) << field;
            }
        }
        EXPECT_EQ(BuildAndReadBack(m_dir / "src", kind, m_dir / "times.iso", m_dir.Path()), "");
    }
}
