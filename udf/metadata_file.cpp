// The metadata file and the metadata mirror file of a UDF 2.50 volume (OSTA
// UDF 2.50 2.2.13): Extended File Entries in the physical partition whose
// content is the metadata partition, block for block: the file set
// descriptor, every File Entry and every identifier stream.
#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "platform/check.h"
#include "udf/descriptor_tag.h"
#include "udf/udf_builder.h"
#include "udf/file_entry_descriptor.h"

void CUdfBuilder::BuildMetadataFileEntry(uint8_t* buffer, uint32_t block, bool mirror) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    uint8_t timestamp[UDF_TIMESTAMP_SIZE];
    UdfTimestampFromSystemTime(timestamp, g_volumeSettings.m_creationTime, g_nTimeZoneMinutes);
    UdfExtendedEntryHead head{};
    head.nFileType = mirror ? UDF_FILE_TYPE_METADATA_MIRROR : UDF_FILE_TYPE_METADATA;
    head.nIcbFlags = uint16_t((UDF_ICB_FLAGS & ~ICB_FLAGS_AD_MASK) | ICB_AD_SHORT);
    head.nPermissions = 0;  // in no folder: nobody opens it by name
    head.nLinkCount = 1;
    head.nInformationLength = uint64_t(m_plan.m_nMetadataBlocks) * m_plan.m_nSectorSize;
    head.nBlocksRecorded = m_plan.m_nMetadataBlocks;
    head.pTimestamp = timestamp;
    head.nUniqueId = 0;
    BuildExtendedEntryHead(buffer, head);

    // Extents of whole allocation units, each below 2^30 bytes.
    uint8_t* ads = buffer + UDF_EFE_ALLOCATION_DESCRIPTORS;
    const uint32_t room = (m_plan.m_nSectorSize - UDF_EFE_ALLOCATION_DESCRIPTORS) / UDF_SHORT_AD_SIZE;
    uint64_t remaining = head.nInformationLength;
    uint32_t position = mirror ? METADATA_CONTENT_BLOCK : m_plan.PartitionBlockOf(EXTENT_METADATA_FILE);
    uint32_t n = 0;
    while (remaining > 0) {
        INTERNAL_CHECK(n < room);  // the planner refuses a larger metadata file
        const uint64_t length = std::min(remaining, UDF_MAX_METADATA_EXTENT);
        uint8_t* ad = ads + n * UDF_SHORT_AD_SIZE;
        PutLE32(ad + SAD_EXTENT_LENGTH, uint32_t(length));
        PutLE32(ad + SAD_EXTENT_POSITION, position);
        ++n;
        remaining -= length;
        position += uint32_t(length / m_plan.m_nSectorSize);
    }
    PutLE32(buffer + EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS, n * UDF_SHORT_AD_SIZE);
    UdfSetTag(buffer, UDF_TAG_EXTENDED_FILE_ENTRY, block, UDF_EFE_ALLOCATION_DESCRIPTORS + n * UDF_SHORT_AD_SIZE,
              UDF_DESCRIPTOR_VERSION_3);
}
