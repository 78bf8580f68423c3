// The discs an image can be written to, each with the number of 2048-byte
// sectors its format gives to user data. An image of N sectors fits a disc
// of C sectors when N <= C.
//
// | name   | shown as     | sectors    | bytes               | where the number comes from |
// |--------|--------------|------------|---------------------|-----------------------------|
// | cd650  | CD 650 MB    |    333,000 |     681,984,000     | ECMA-130: 75 sectors a second, 74 minutes (Mode 1, 2048 bytes) |
// | cd700  | CD 700 MB    |    360,000 |     737,280,000     | the same timing, 80 minutes |
// | dvd5   | DVD-5 4.7 GB |  2,295,104 |   4,700,372,992     | ECMA-267 single layer (PSN 30000h to 26053Fh); DVD+R, ECMA-349, the same; DVD-R (ECMA-359, 2,298,496) holds more |
// | dvd9   | DVD-9 8.5 GB |  4,171,712 |   8,543,666,176     | DVD-R DL (ECMA-382); DVD+R DL (ECMA-364, 4,173,824) holds more |
// | bd25   | BD 25 GB     | 12,219,392 |  25,025,314,816     | BD-R/BD-RE single layer, 120 mm, unformatted (no spare area) |
// | bd50   | BD 50 GB     | 24,438,784 |  50,050,629,632     | BD-R/BD-RE dual layer |
// | bd100  | BD 100 GB    | 48,878,592 | 100,103,356,416     | BDXL triple layer |
// | bd128  | BD 128 GB    | 62,500,864 | 128,001,769,472     | BDXL quadruple layer (BD-R) |
//
// Where two writable forms of one disc differ, the smaller count is taken,
// so "fits" holds for both. The CD counts are the nominal playing times; a
// recorder may report a few hundred sectors fewer for real blanks (the lead-
// out of an 80-minute CD-R is often at 359,849), and a formatted BD (with
// spare areas for defect management) holds less than the count above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct MediaCapacity {
    const char* pszName;   // the name --media takes
    const char* pszLabel;  // the name shown to the user, the same in every language
    uint32_t nSectors;     // 2048-byte sectors of user data
};

// Smallest first: an image that fits one disc fits every disc after it.
inline constexpr MediaCapacity MEDIA_CAPACITIES[] = {
    {"cd650", "CD 650 MB", 333000},       {"cd700", "CD 700 MB", 360000},
    {"dvd5", "DVD-5 4.7 GB", 2295104},    {"dvd9", "DVD-9 8.5 GB", 4171712},
    {"bd25", "BD 25 GB", 12219392},       {"bd50", "BD 50 GB", 24438784},
    {"bd100", "BD 100 GB", 48878592},     {"bd128", "BD 128 GB", 62500864},
};
inline constexpr size_t MEDIA_COUNT = sizeof MEDIA_CAPACITIES / sizeof MEDIA_CAPACITIES[0];

// The disc of that name (ASCII letter case ignored), nullptr when there is
// none.
const MediaCapacity* FindMedia(std::string_view name);

// The smallest disc that holds an image of that many sectors, nullptr when
// none does.
const MediaCapacity* SmallestMediaFor(uint64_t sectors);

inline bool FitsMedia(uint64_t sectors, const MediaCapacity& media)
{
    return sectors <= media.nSectors;
}
