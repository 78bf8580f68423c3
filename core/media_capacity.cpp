#include "core/media_capacity.h"

#include "platform/text.h"

namespace {

constexpr bool IsAscending()
{
    for (size_t i = 1; i < MEDIA_COUNT; ++i)
        if (MEDIA_CAPACITIES[i - 1].nSectors >= MEDIA_CAPACITIES[i].nSectors)
            return false;
    return true;
}
static_assert(IsAscending(), "SmallestMediaFor takes the first disc that holds an image");

}  // namespace

const MediaCapacity* FindMedia(std::string_view name)
{
    for (const MediaCapacity& media : MEDIA_CAPACITIES)
        if (EqualsAsciiNoCase(CString(name), media.pszName))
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
