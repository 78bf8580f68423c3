#include "core/media_capacity.h"

namespace {

constexpr bool IsAscending()
{
    for (size_t i = 1; i < MEDIA_COUNT; ++i)
        if (MEDIA_CAPACITIES[i - 1].nSectors >= MEDIA_CAPACITIES[i].nSectors)
            return false;
    return true;
}
static_assert(IsAscending(), "SmallestMediaFor takes the first disc that holds an image");

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

}  // namespace

const MediaCapacity* FindMedia(std::string_view name)
{
    for (const MediaCapacity& media : MEDIA_CAPACITIES)
        if (EqualIgnoringCase(name, media.pszName))
            return &media;
    return nullptr;
}

const MediaCapacity* SmallestMediaFor(uint64_t sectors)
{
    for (const MediaCapacity& media : MEDIA_CAPACITIES)
        if (FitsMedia(sectors, media))
            return &media;
    return nullptr;
}
