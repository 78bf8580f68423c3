// The INI file of the volume settings: keys in order, defaults, the low 16
// bits of numbers, texts as stored, and only a small regular file read.
#include "core/volume_settings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile.h"
#include "support/fixture_tree.h"
#include "support/system_time.h"

using testsupport::MakeFile;
using testsupport::ReadLines;
using testsupport::TempFolder;

namespace {

const char* const KEYS_IN_ORDER[] = {
    "ISO_PVD_OS",
    "ISO_PVD_VolSetID",
    "ISO_PVD_VolSetSize",
    "ISO_PVD_VolNumber",
    "ISO_PVD_Publisher",
    "ISO_PVD_Prepare",
    "ISO_PVD_Application",
    "ISO_PVD_Copyright",
    "ISO_PVD_Abstract",
    "ISO_PVD_Biblographic",
    "ISO_PVD_Creation_Year",
    "ISO_PVD_Creation_Month",
    "ISO_PVD_Creation_Day",
    "ISO_PVD_Creation_Hour",
    "ISO_PVD_Creation_Minute",
    "ISO_PVD_Creation_Second",
    "ISO_PVD_Modification_Year",
    "ISO_PVD_Modification_Month",
    "ISO_PVD_Modification_Day",
    "ISO_PVD_Modification_Hour",
    "ISO_PVD_Modification_Minute",
    "ISO_PVD_Modification_Second",
    "ISO_PVD_Expiration_Year",
    "ISO_PVD_Expiration_Month",
    "ISO_PVD_Expiration_Day",
    "ISO_PVD_Expiration_Hour",
    "ISO_PVD_Expiration_Minute",
    "ISO_PVD_Expiration_Second",
    "ISO_PVD_Effective_Year",
    "ISO_PVD_Effective_Month",
    "ISO_PVD_Effective_Day",
    "ISO_PVD_Effective_Hour",
    "ISO_PVD_Effective_Minute",
    "ISO_PVD_Effective_Second",
    "UDF_PVD_ImplID",
    "ISO_RockRidge",
};

// Compares the six fields that have keys in the file. Day of week and milliseconds are not stored,
// so a round trip cannot bring them back.
void ExpectSameDate(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
}

// The defaults are 1 for both volume numbers, empty texts and unset dates. A test that loads one
// other value first sets that field back, then calls this for the rest.
void ExpectDefaults(const CVolumeSettings& s)
{
    EXPECT_EQ(s.m_nVolumeSetSize, 1);
    EXPECT_EQ(s.m_nVolumeSequence, 1);
    for (const CString* text : {&s.m_strSystemId, &s.m_strVolumeSet, &s.m_strPublisher, &s.m_strPreparer,
                                &s.m_strApplication, &s.m_strCopyrightFile, &s.m_strAbstractFile,
                                &s.m_strBibliographicFile, &s.m_strUdfImplId})
        EXPECT_EQ(*text, "");
    for (const SYSTEMTIME* t : {&s.m_creationTime, &s.m_modificationTime, &s.m_expirationTime, &s.m_effectiveTime})
        EXPECT_TRUE(IsDateUnset(t));
}

}  // namespace

TEST(VolumeProfile, RoundTripOfAllKeysInOrder)
{
    TempFolder folder;
    const std::string ini = folder / "zorvane.INI";
    CVolumeSettings saved;
    saved.m_strSystemId = "LINUX";
    saved.m_strVolumeSet = "旅行 2004";
    saved.m_nVolumeSetSize = 3;
    // The largest value that 16 bits hold; it must come back as it is and not wrap or turn
    // negative.
    saved.m_nVolumeSequence = 65535;
    // Spaces at both ends belong to the value and must survive writing and reading.
    saved.m_strPublisher = "  spaced publisher  ";
    // Only the first "=" on a line separates key from value, and a ";" inside the value does not
    // start a comment.
    saved.m_strPreparer = "a=b;c";
    saved.m_strApplication = "ZORVANE";
    saved.m_strCopyrightFile = "COPY.TXT";
    saved.m_strAbstractFile = "ABS.TXT";
    saved.m_strBibliographicFile = "BIB.TXT";
    saved.m_creationTime = MakeSystemTime(2004, 5, 6, 7, 8, 9);
    saved.m_modificationTime = MakeSystemTime(2005, 6, 7, 8, 9, 10);
    // Minute 60 and second 60 are off the clock, yet they are stored and read as plain numbers
    // without a calendar check.
    saved.m_expirationTime = MakeSystemTime(2030, 12, 31, 23, 60, 60);
    // A single nonzero second is the smallest date that counts as given; after loading it must not
    // have become an unset date.
    saved.m_effectiveTime = MakeSystemTime(0, 0, 0, 0, 0, 1);
    saved.m_strUdfImplId = "*Zorvane";
    saved.m_nRockRidge = ROCK_RIDGE_RATIONAL;
    EXPECT_TRUE(saved.SaveProfile(ini));

    std::vector<std::string> lines = ReadLines(ini);
    // Fatal on purpose: the loop and the checks below index into lines and would run past the end
    // of a shorter file.
    ASSERT_EQ(lines.size(), 1 + std::size(KEYS_IN_ORDER));
    EXPECT_EQ(lines[0], "[VolumeInfo]");
    for (size_t i = 0; i < std::size(KEYS_IN_ORDER); ++i) {
        std::string key = KEYS_IN_ORDER[i];
        // The "=" is part of the comparison, so a longer key that merely begins with the expected
        // name does not pass.
        EXPECT_EQ(lines[i + 1].substr(0, key.size() + 1), key + "=") << "line " << i + 1;
    }
    EXPECT_EQ(lines[2], "ISO_PVD_VolSetID=旅行 2004");
    EXPECT_EQ(lines[4], "ISO_PVD_VolNumber=65535");
    EXPECT_EQ(lines[5], "ISO_PVD_Publisher=  spaced publisher  ");
    EXPECT_EQ(lines[11], "ISO_PVD_Creation_Year=2004");

    CVolumeSettings loaded;
    loaded.LoadProfile(ini);
    EXPECT_EQ(loaded.m_strSystemId, saved.m_strSystemId);
    EXPECT_EQ(loaded.m_strVolumeSet, saved.m_strVolumeSet);
    EXPECT_EQ(loaded.m_nVolumeSetSize, 3);
    EXPECT_EQ(loaded.m_nVolumeSequence, 65535);
    EXPECT_EQ(loaded.m_strPublisher, saved.m_strPublisher);
    EXPECT_EQ(loaded.m_strPreparer, saved.m_strPreparer);
    EXPECT_EQ(loaded.m_strApplication, saved.m_strApplication);
    EXPECT_EQ(loaded.m_strCopyrightFile, saved.m_strCopyrightFile);
    EXPECT_EQ(loaded.m_strAbstractFile, saved.m_strAbstractFile);
    EXPECT_EQ(loaded.m_strBibliographicFile, saved.m_strBibliographicFile);
    ExpectSameDate(loaded.m_creationTime, saved.m_creationTime);
    ExpectSameDate(loaded.m_modificationTime, saved.m_modificationTime);
    ExpectSameDate(loaded.m_expirationTime, saved.m_expirationTime);
    ExpectSameDate(loaded.m_effectiveTime, saved.m_effectiveTime);
    EXPECT_FALSE(IsDateUnset(&loaded.m_effectiveTime));
    EXPECT_EQ(loaded.m_strUdfImplId, saved.m_strUdfImplId);
    EXPECT_EQ(loaded.m_nRockRidge, ROCK_RIDGE_RATIONAL);

    // Saving again rewrites the keys in place.
    loaded.m_strSystemId = "OTHER";
    EXPECT_TRUE(loaded.SaveProfile(ini));
    lines = ReadLines(ini);
    ASSERT_EQ(lines.size(), 1 + std::size(KEYS_IN_ORDER));
    EXPECT_EQ(lines[1], "ISO_PVD_OS=OTHER");
}

TEST(VolumeProfile, MissingFileGivesTheDefaults)
{
    TempFolder folder;
    CVolumeSettings s;
    s.LoadProfile(folder / "absent.INI");
    ExpectDefaults(s);
}

TEST(VolumeProfile, OneKeyGivesItsValueAndDefaultsElsewhere)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    // The same key stands in another section with 9, which must not be taken. The wanted section
    // ends its lines with CR LF, and the CR must not get into the section name or the number.
    MakeFile(ini, "[Other]\nISO_PVD_VolSetSize=9\n[VolumeInfo]\r\nISO_PVD_VolSetSize=3\r\n");
    CVolumeSettings s;
    s.LoadProfile(ini);
    EXPECT_EQ(s.m_nVolumeSetSize, 3);
    // The one loaded value has been checked; with it back at its default, the helper can check all
    // the others.
    s.m_nVolumeSetSize = 1;
    ExpectDefaults(s);
}

TEST(VolumeProfile, NumbersKeepTheirLow16Bits)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    MakeFile(ini,
              "[VolumeInfo]\nISO_PVD_VolNumber=65537\nISO_PVD_VolSetSize=abc\n"
              "ISO_PVD_Creation_Year= 2004xyz\nISO_PVD_Creation_Month=-1\n");
    CVolumeSettings s;
    s.LoadProfile(ini);
    EXPECT_EQ(s.m_nVolumeSequence, 1);  // 65537 & 0xFFFF
    EXPECT_EQ(s.m_nVolumeSetSize, 0);   // not a number: 0, not the default
    // Leading space is skipped and reading stops at the first character that is not a digit, so "
    // 2004xyz" gives 2004.
    EXPECT_EQ(s.m_creationTime.wYear, 2004);
    // The low 16 bits of -1 are 0xFFFF, which is 65535; the month is not checked against the
    // calendar.
    EXPECT_EQ(s.m_creationTime.wMonth, 65535);
}

TEST(VolumeProfile, SavingDefaultsWritesAllKeys)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    // The file exists but is empty, so saving has to create the section header as well as the
    // keys.
    MakeFile(ini, "");
    CVolumeSettings s;
    s.LoadProfile(ini);
    EXPECT_TRUE(s.SaveProfile(ini));
    std::vector<std::string> lines = ReadLines(ini);
    ASSERT_EQ(lines.size(), 1 + std::size(KEYS_IN_ORDER));
    for (size_t i = 0; i < std::size(KEYS_IN_ORDER); ++i) {
        std::string key = KEYS_IN_ORDER[i];
        std::string expected = key + "=";
        // Of the 36 keys, the two volume numbers are written as 1, the 24 date fields and the Rock
        // Ridge mode as 0, and the nine texts as the key with nothing after the "=".
        if (key == "ISO_PVD_VolSetSize" || key == "ISO_PVD_VolNumber")
            expected += "1";
        else if (key.find("_Year") != std::string::npos || key.find("_Month") != std::string::npos ||
                 key.find("_Day") != std::string::npos || key.find("_Hour") != std::string::npos ||
                 key.find("_Minute") != std::string::npos || key.find("_Second") != std::string::npos ||
                 key == "ISO_RockRidge")
            expected += "0";
        EXPECT_EQ(lines[i + 1], expected);
    }
}

// A FIFO, a link to /dev/zero or a huge file in the place of the INI file
// counts as an unreadable file: every key its default, no hang, no memory
// filled; a save leaves such a file alone. The alarm ends a test that would
// hang.
TEST(Profile, OnlyASmallRegularFileIsRead)
{
    TempFolder folder;
    const std::string fifo = folder / "fifo.INI";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder / "zero.INI";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string huge = folder / "huge.INI";
    MakeFile(huge, "[VolumeInfo]\nISO_PVD_Publisher=HUGE\n");
    // Extends the file to 64 MiB without writing data. Its start is still a valid profile, so a
    // reader that ignored the size would return "HUGE".
    ASSERT_EQ(::truncate(huge.c_str(), off_t(64) << 20), 0);
    ::alarm(30);
    for (const std::string& ini : {fifo, zero, huge}) {
        // Loading a good file first puts "SEED" into the record. Only then does an empty publisher
        // after the second load prove that the default was set and the old value not simply left
        // standing.
        MakeFile(folder / "seed.INI", "[VolumeInfo]\nISO_PVD_Publisher=SEED\n");
        CVolumeSettings s;
        s.LoadProfile(folder / "seed.INI");
        ASSERT_EQ(s.m_strPublisher, "SEED");
        s.LoadProfile(ini);
        EXPECT_EQ(s.m_strPublisher, "") << ini;
        EXPECT_EQ(s.m_nVolumeSetSize, 1) << ini;
        EXPECT_FALSE(WriteProfileText(ini, "VolumeInfo", "ISO_PVD_OS", "X")) << ini;
    }
    ::alarm(0);
    struct stat st;
    // lstat does not follow links, so these checks see the entry itself: a save that put a new
    // regular file in its place would show up here.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(zero.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(::stat(huge.c_str(), &st), 0);
    // The unchanged size shows that the refused write did not replace the file with a short new
    // one.
    EXPECT_EQ(st.st_size, off_t(64) << 20);
}

