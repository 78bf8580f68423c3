// The INI file access: other sections and keys kept by a write, values of
// one line, an unwritable file reported, one read for many keys.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/fixture_tree.h"

using testsupport::MakeFile;
using testsupport::ReadLines;
using testsupport::TempFolder;

TEST(Profile, OtherSectionsAndKeysSurviveAWrite)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    MakeFile(ini, "; comment\n[First]\nkeep=1\n\n[volumeinfo]\nExtra=x\n\n[Last]\nz=2\n");
    EXPECT_TRUE(WriteProfileText(ini, "VolumeInfo", "ISO_PVD_OS", "OS"));
    EXPECT_EQ(GetProfileText(ini, "First", "keep", "?"), "1");
    EXPECT_EQ(GetProfileText(ini, "VolumeInfo", "iso_pvd_os", "?"), "OS");
    EXPECT_EQ(GetProfileText(ini, "VolumeInfo", "Extra", "?"), "x");
    EXPECT_EQ(GetProfileText(ini, "Last", "z", "?"), "2");
    std::vector<std::string> lines = ReadLines(ini);
    EXPECT_EQ(lines[0], "; comment");
    EXPECT_EQ(lines[5], "Extra=x");
    EXPECT_EQ(lines[6], "ISO_PVD_OS=OS");
}

TEST(Profile, ALineBreakCannotAddAKey)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    EXPECT_TRUE(WriteProfileText(ini, "VolumeInfo", "ISO_PVD_OS", "A\nISO_PVD_VolSetSize=7"));
    EXPECT_EQ(GetProfileNumber(ini, "VolumeInfo", "ISO_PVD_VolSetSize", 1), 1u);
    EXPECT_EQ(GetProfileText(ini, "VolumeInfo", "ISO_PVD_OS", ""), "A ISO_PVD_VolSetSize=7");
}

TEST(Profile, UnwritableFileIsReported)
{
    EXPECT_FALSE(WriteProfileText("/nonexistent-folder-zorvane/z.INI", "S", "k", "v"));
}

// One load reads the file once for all 35 keys, with a BOM before the
// section as an editor may save it.
TEST(Profile, OneReadServesEveryKey)
{
    TempFolder folder;
    const std::string ini = folder / "z.INI";
    MakeFile(ini, "\xEF\xBB\xBF[VolumeInfo]\nISO_PVD_OS=OS\nISO_PVD_VolSetSize=3\nUDF_PVD_ImplID=IMPL\n");
    const CProfileFile file(ini);
    ::unlink(ini.c_str());  // what was read stays
    EXPECT_EQ(file.GetText("VolumeInfo", "ISO_PVD_OS", "?"), "OS");
    EXPECT_EQ(file.GetNumber("VolumeInfo", "iso_pvd_volsetsize", 1), 3u);
    EXPECT_EQ(file.GetText("VolumeInfo", "UDF_PVD_ImplID", "?"), "IMPL");
    EXPECT_EQ(file.GetText("VolumeInfo", "ISO_PVD_Publisher", "?"), "?");
    EXPECT_EQ(file.GetNumber("Other", "ISO_PVD_VolSetSize", 7), 7u);
}
