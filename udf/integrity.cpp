// The Logical Volume Integrity Descriptor (ECMA-167 3/10.10) with the
// implementation use of OSTA UDF 2.2.6.4, recorded closed: the volume is
// complete when the image is written.
#include <cstring>

#include "core/byte_fields.h"
#include "core/image_builder.h"
#include "core/volume_settings.h"
#include "udf/descriptor_tag.h"

namespace {

constexpr int LVID_RECORDING_DATE_AND_TIME = 16;   // timestamp
constexpr int LVID_INTEGRITY_TYPE = 28;
constexpr int LVID_NEXT_INTEGRITY_LENGTH = 32;     // extent_ad
constexpr int LVID_NEXT_INTEGRITY_LOCATION = 36;
constexpr int LVID_UNIQUE_ID = 40;                 // Logical Volume Header Descriptor: Uint64
// 48, 24: rest of the Logical Volume Contents Use, zero.
constexpr int LVID_NUMBER_OF_PARTITIONS = 72;
constexpr int LVID_LENGTH_OF_IMPLEMENTATION_USE = 76;
constexpr int LVID_FREE_SPACE_TABLE = 80;          // one entry per partition
constexpr int LVID_SIZE_TABLE = 84;
constexpr int LVID_IMPLEMENTATION_USE = 88;
// Implementation use, relative to LVID_IMPLEMENTATION_USE (OSTA UDF 2.2.6.4).
constexpr int LVIU_IMPLEMENTATION_ID = 0;          // regid
constexpr int LVIU_NUMBER_OF_FILES = 32;
constexpr int LVIU_NUMBER_OF_DIRECTORIES = 36;
constexpr int LVIU_MIN_UDF_READ_REVISION = 40;
constexpr int LVIU_MIN_UDF_WRITE_REVISION = 42;
constexpr int LVIU_MAX_UDF_WRITE_REVISION = 44;
constexpr uint32_t LVIU_LENGTH = 46;

constexpr uint32_t INTEGRITY_TYPE_CLOSE = 1;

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
    PutLE32(buffer + LVID_NUMBER_OF_PARTITIONS, 1);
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
