// The Logical Volume Integrity Descriptor (ECMA-167 3/10.10) with the
// implementation use of OSTA UDF 2.2.6.4, recorded closed: the volume is
// complete when the image is written.
#include <cstring>

#include "core/byte_fields.h"
#include "core/image_builder.h"
#include "core/volume_settings.h"
#include "udf/descriptor_tag.h"
#include "udf/volume_structure_fields.h"

namespace {

// The one partition of the volume: its entries of the two tables, then the
// implementation use.
constexpr uint32_t PARTITIONS = 1;
constexpr int LVID_SIZE_TABLE = int(LvidSizeTable(PARTITIONS));
constexpr int LVID_IMPLEMENTATION_USE = int(LvidImplementationUse(PARTITIONS));

static_assert(LVID_IMPLEMENTATION_USE + LVIU_LENGTH == UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH);

}  // namespace

void CImageBuilder::BuildIntegrityDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_nSectorSize);
    UdfTimestampFromSystemTime(buffer + LVID_RECORDING_DATE_AND_TIME, g_volumeSettings.m_creationTime,
                               g_nTimeZoneMinutes);
    PutLE32(buffer + LVID_INTEGRITY_TYPE, INTEGRITY_TYPE_CLOSE);
    PutLE32(buffer + LVID_NEXT_INTEGRITY_LENGTH, 0);
    PutLE32(buffer + LVID_NEXT_INTEGRITY_LOCATION, 0);
    PutLE64(buffer + LVID_UNIQUE_ID, m_nNextUniqueId);
    PutLE32(buffer + LVID_NUMBER_OF_PARTITIONS, PARTITIONS);
    PutLE32(buffer + LVID_LENGTH_OF_IMPLEMENTATION_USE, LVIU_LENGTH);
    PutLE32(buffer + LVID_FREE_SPACE_TABLE, 0);
    PutLE32(buffer + LVID_SIZE_TABLE, m_nPartitionLength);
    uint8_t* use = buffer + LVID_IMPLEMENTATION_USE;
    UdfSetImplId(use + LVIU_IMPLEMENTATION_ID);
    PutLE32(use + LVIU_NUMBER_OF_FILES, uint32_t(m_files.size()));
    PutLE32(use + LVIU_NUMBER_OF_DIRECTORIES, uint32_t(m_dirs.size()));
    PutLE16(use + LVIU_MIN_UDF_READ_REVISION, UDF_REVISION);
    PutLE16(use + LVIU_MIN_UDF_WRITE_REVISION, UDF_REVISION);
    PutLE16(use + LVIU_MAX_UDF_WRITE_REVISION, UDF_REVISION);
    UdfSetTag(buffer, UDF_TAG_LOGICAL_VOLUME_INTEGRITY, location, UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH);
}
