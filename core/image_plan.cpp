// The time zone that every date field reads, taken when an image's plan is
// made, and the places of the structures, read from the sector map.
#include "core/image_plan.h"

#include "platform/clock.h"

int32_t g_nTimeZoneMinutes = 0;

ImagePlan::ImagePlan()
{
    bool valid = false;
    int minutes = GetStandardTimeZoneMinutes(&valid);
    g_nTimeZoneMinutes = valid ? minutes : 0;
}

uint32_t ImagePlan::SectorOf(ExtentKind kind, IsoHierarchyId hierarchy) const
{
    const bool byHierarchy = kind == EXTENT_PATH_TABLE_L || kind == EXTENT_PATH_TABLE_M || kind == EXTENT_DIRECTORY;
    for (const SectorExtent& extent : m_sectorMap)
        if (extent.kind == kind && (!byHierarchy || extent.hierarchy == hierarchy))
            return extent.nFirst;
    return 0;
}

uint32_t ImagePlan::PartitionBlockOf(ExtentKind kind) const
{
    const uint32_t sector = SectorOf(kind);
    return sector >= m_nPartitionStart ? sector - m_nPartitionStart : 0;
}
