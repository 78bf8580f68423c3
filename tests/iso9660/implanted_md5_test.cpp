// The checksum text of Debian's isomd5sum in the Application Use field. The
// expected sums were computed apart from this code, by a script that gives
// implantisomd5's fields byte for byte (the 1000-sector case) and fields
// that checkisomd5 accepts where a read reaches two fragments at once (the
// 215-sector case); tests/readback/implanted_md5_readback_test.cpp checks
// real images with both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/sector_map.h"
#include "iso9660/implanted_md5.h"
#include "iso9660/volume_descriptor_fields.h"

namespace {

// Sector s holds (7 s + i) mod 251 at byte i.
std::vector<uint8_t> Sectors(uint32_t count)
{
    std::vector<uint8_t> image(size_t(count) * SECTOR_SIZE);
    for (size_t s = 0; s < count; ++s)
        for (size_t i = 0; i < SECTOR_SIZE; ++i)
            image[s * SECTOR_SIZE + i] = uint8_t((s * 7 + i) % 251);
    return image;
}

std::string FieldText(const uint8_t* field)
{
    std::string text(reinterpret_cast<const char*>(field), VD_APPLICATION_USE_SIZE);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(ImplantedMd5, SumsAndFragmentsOfTheSummedSectors)
{
    const struct {
        uint32_t sectors;
        const char* md5;
        const char* fragments;
        std::vector<size_t> notCompared;  // positions a read skips
    } cases[] = {
        {1000, "f873a3c5b7f64ae8f1ba7711caec7821", "d012a54b76b0bdde1eee1473b195d28a725519253c9e829fa546e9ab2cab", {}},
        {215, "c7ef9bfa5628bbb92b738107406181d6", "a8ae5ae5ad01d01bcd1b41b42a52a5a897af7af4b74b7768719719ce9ce9",
         {1, 3, 6, 8, 11, 13, 16, 18}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> image = Sectors(c.sectors);
        CImplantedMd5Sum sum(c.sectors);
        EXPECT_EQ(sum.SummedSectors(), c.sectors - IMPLANTED_MD5_SKIP_SECTORS);
        // Every sector is offered; the last 15 are not summed.
        for (uint32_t s = 0; s < c.sectors; ++s) {
            EXPECT_EQ(sum.Complete(), s >= c.sectors - IMPLANTED_MD5_SKIP_SECTORS);
            sum.AddSector(image.data() + size_t(s) * SECTOR_SIZE);
        }
        EXPECT_EQ(sum.Md5Hex(), c.md5) << c.sectors;
        EXPECT_EQ(sum.FragmentSums(), c.fragments) << c.sectors;
        for (size_t i = 0; i < IMPLANTED_MD5_FRAGMENTS; ++i)
            EXPECT_EQ(sum.FragmentCompared(i),
                      std::find(c.notCompared.begin(), c.notCompared.end(), i) == c.notCompared.end())
                << c.sectors << " position " << i;

        // The Application Use field of sector 16 counts as spaces: what it
        // holds does not change the sum.
        std::vector<uint8_t> other = image;
        std::memset(other.data() + 16 * SECTOR_SIZE + VD_APPLICATION_USE, 'x', VD_APPLICATION_USE_SIZE);
        CImplantedMd5Sum again(c.sectors);
        for (uint32_t s = 0; s < c.sectors; ++s)
            again.AddSector(other.data() + size_t(s) * SECTOR_SIZE);
        EXPECT_EQ(again.Md5Hex(), c.md5);

        uint8_t field[VD_APPLICATION_USE_SIZE];
        sum.BuildField(field);
        EXPECT_EQ(FieldText(field), std::string("ISO MD5SUM = ") + c.md5 +
                                        ";SKIPSECTORS = 15;RHLISOSTATUS=0;FRAGMENT SUMS = " + c.fragments +
                                        ";FRAGMENT COUNT = 20;THIS IS NOT THE SAME AS RUNNING MD5SUM ON THIS ISO!!");
        ImplantedMd5Field read;
        std::string problem;
        ASSERT_EQ(ParseImplantedMd5(field, &read, &problem), 1);
        EXPECT_EQ(read.strMd5, c.md5);
        EXPECT_EQ(read.nSkipSectors, 15u);
        EXPECT_TRUE(read.bFragments);
        EXPECT_EQ(read.strFragments, c.fragments);
        EXPECT_EQ(read.nFragmentCount, 20u);
    }
}

TEST(ImplantedMd5, FieldsThatHoldNoChecksumOrABrokenOne)
{
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {"", 0},                                     // zeros: the field of an image without one
        {"SOME APPLICATION DATA", 0},
        {"ISO MD5SUM = 1234;SKIPSECTORS = 15", -1},  // too short a sum
        {"ISO MD5SUM = 900150983cd24fb0d6963f7d28e17f7z;SKIPSECTORS = 15", -1},
        {"ISO MD5SUM = 900150983cd24fb0d6963f7d28e17f72;SKIPSECTORS = many", -1},
        {"ISO MD5SUM", -1},
        // Without fragment sums the checksum is read alone.
        {"ISO MD5SUM = 900150983CD24FB0D6963F7D28E17F72;SKIPSECTORS = 0;RHLISOSTATUS=1", 1},
    };
    for (const auto& c : cases) {
        uint8_t field[VD_APPLICATION_USE_SIZE] = {};
        std::memcpy(field, c.text.data(), c.text.size());
        ImplantedMd5Field read;
        std::string problem;
        EXPECT_EQ(ParseImplantedMd5(field, &read, &problem), c.result) << c.text;
        EXPECT_EQ(problem.empty(), c.result >= 0) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(read.nSkipSectors, 0u);
            EXPECT_FALSE(read.bFragments);
        }
    }
}
