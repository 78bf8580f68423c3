// The discs an image can go to: their sector counts, and which disc is the
// smallest that holds an image, on both sides of every boundary.
#include <gtest/gtest.h>

#include "core/media_capacity.h"

// Pins the media table to literal figures, then uses that table as the yardstick for the lookups
// by size and by name. Both lookups are compared by address, so they must return pointers into
// MEDIA_CAPACITIES or null. The boundary loop takes the next entry as the next larger disc, so the
// table has to stay in ascending order.
TEST(MediaCapacity, CountsAreTheFormatsOwn)
{
    struct Row {
        const char* name;
        uint32_t sectors;
        uint64_t bytes;
    };
    const Row rows[] = {
        {"cd650", 333000, 681984000ull},        {"cd700", 360000, 737280000ull},
        {"dvd5", 2295104, 4700372992ull},       {"dvd9", 4171712, 8543666176ull},
        {"bd25", 12219392, 25025314816ull},     {"bd50", 24438784, 50050629632ull},
        {"bd100", 48878592, 100103356416ull},   {"bd128", 62500864, 128001769472ull},
    };
    ASSERT_EQ(MEDIA_COUNT, std::size(rows));
    for (size_t i = 0; i < MEDIA_COUNT; ++i) {
        EXPECT_STREQ(MEDIA_CAPACITIES[i].pszName, rows[i].name);
        EXPECT_EQ(MEDIA_CAPACITIES[i].nSectors, rows[i].sectors) << rows[i].name;
        // Widened before the multiplication: 2295104 sectors times 2048 is 4700372992, already
        // past the 32-bit limit of 4294967296.
        EXPECT_EQ(uint64_t(MEDIA_CAPACITIES[i].nSectors) * 2048, rows[i].bytes) << rows[i].name;
    }
}

TEST(MediaCapacity, SmallestDiscOnBothSidesOfEveryBoundary)
{
    EXPECT_EQ(SmallestMediaFor(0), &MEDIA_CAPACITIES[0]);
    for (size_t i = 0; i < MEDIA_COUNT; ++i) {
        const MediaCapacity& media = MEDIA_CAPACITIES[i];
        const MediaCapacity* next = i + 1 < MEDIA_COUNT ? &MEDIA_CAPACITIES[i + 1] : nullptr;
        EXPECT_EQ(SmallestMediaFor(media.nSectors - 1), &media) << media.pszName;
        EXPECT_EQ(SmallestMediaFor(media.nSectors), &media) << media.pszName;
        // One sector too many moves on to the next entry: 333001 sectors no longer fit cd650 and
        // give cd700. Past the last entry the answer is null.
        EXPECT_EQ(SmallestMediaFor(uint64_t(media.nSectors) + 1), next) << media.pszName;
        EXPECT_TRUE(FitsMedia(media.nSectors, media));
        EXPECT_FALSE(FitsMedia(uint64_t(media.nSectors) + 1, media));
    }
    EXPECT_EQ(SmallestMediaFor(UINT64_MAX), nullptr);
}

TEST(MediaCapacity, NamesAreFoundInAnyLetterCase)
{
    EXPECT_EQ(FindMedia("dvd5"), &MEDIA_CAPACITIES[2]);
    EXPECT_EQ(FindMedia("BD128"), &MEDIA_CAPACITIES[MEDIA_COUNT - 1]);
    for (const char* unknown : {"", "dvd", "bd25x", "cd 650", "DVD-5"})
        EXPECT_EQ(FindMedia(unknown), nullptr) << unknown;
}
