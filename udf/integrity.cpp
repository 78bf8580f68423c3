// The Logical Volume Integrity Descriptor (ECMA-167 3/10.10) with the
// implementation use of OSTA UDF 2.2.6.4, recorded closed: the volume is
// complete when the image is written.
#include <cstring>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "udf/descriptor_tag.h"
#include "udf/udf_builder.h"
#include "udf/volume_structure_fields.h"

namespace {

// The one partition of the volume, or with UDF 2.50 the physical and the
// metadata partition (one entry per partition map): their entries of the
// two tables, then the implementation use.
static_assert(LvidImplementationUse(1) + LVIU_LENGTH == UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH);
static_assert(LvidImplementationUse(2) + LVIU_LENGTH == UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH_250);

}  // namespace

void CUdfBuilder::BuildIntegrityDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    UdfTimestampFromSystemTime(buffer + LVID_RECORDING_DATE_AND_TIME, g_volumeSettings.m_creationTime,
                               g_nTimeZoneMinutes);
    PutLE32(buffer + LVID_INTEGRITY_TYPE, INTEGRITY_TYPE_CLOSE);
    PutLE32(buffer + LVID_NEXT_INTEGRITY_LENGTH, 0);
    PutLE32(buffer + LVID_NEXT_INTEGRITY_LOCATION, 0);
    PutLE64(buffer + LVID_UNIQUE_ID, m_plan.m_nNextUniqueId);
    const uint32_t partitions = m_plan.m_bMetadata ? 2 : 1;
    PutLE32(buffer + LVID_NUMBER_OF_PARTITIONS, partitions);
    PutLE32(buffer + LVID_LENGTH_OF_IMPLEMENTATION_USE, LVIU_LENGTH);
    // No free space: the media is read-only.
    PutLE32(buffer + LVID_FREE_SPACE_TABLE, 0);
    uint8_t* sizes = buffer + LvidSizeTable(partitions);
    PutLE32(sizes, m_plan.m_nPartitionLength);
    if (m_plan.m_bMetadata) {
        PutLE32(buffer + LVID_FREE_SPACE_TABLE + 4, 0);
        PutLE32(sizes + 4, m_plan.m_nMetadataBlocks);
    }
    uint8_t* use = buffer + LvidImplementationUse(partitions);
    UdfSetImplId(use + LVIU_IMPLEMENTATION_ID);
    PutLE32(use + LVIU_NUMBER_OF_FILES, uint32_t(m_plan.m_files.size()));
    PutLE32(use + LVIU_NUMBER_OF_DIRECTORIES, uint32_t(m_plan.m_dirs.size()));
    PutLE16(use + LVIU_MIN_UDF_READ_REVISION, m_plan.m_nUdfRevision);
    PutLE16(use + LVIU_MIN_UDF_WRITE_REVISION, m_plan.m_nUdfRevision);
    PutLE16(use + LVIU_MAX_UDF_WRITE_REVISION, m_plan.m_nUdfRevision);
    UdfSetTag(buffer, UDF_TAG_LOGICAL_VOLUME_INTEGRITY, location,
              m_plan.m_bMetadata ? UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH_250 : UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH,
              UdfDescriptorVersion(m_plan.m_nUdfRevision));
}
