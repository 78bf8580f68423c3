// The File Set Descriptor (ECMA-167 4/14.1, OSTA UDF 2.3.2): block 0 of the
// partition (of the metadata partition with UDF 2.50), pointing at the root
// folder's File Entry.
#include <cstring>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "udf/descriptor_tag.h"
#include "udf/udf_builder.h"
#include "udf/file_structure_fields.h"

namespace {

constexpr uint16_t FSD_LEVEL = 3;

}  // namespace

void CUdfBuilder::BuildFileSetDesc(uint8_t* buffer, uint32_t location) const
{
    std::memset(buffer, 0, m_plan.m_nSectorSize);
    UdfTimestampFromSystemTime(buffer + FSD_RECORDING_DATE_AND_TIME, g_volumeSettings.m_creationTime,
                               g_nTimeZoneMinutes);
    PutLE16(buffer + FSD_INTERCHANGE_LEVEL, FSD_LEVEL);
    PutLE16(buffer + FSD_MAX_INTERCHANGE_LEVEL, FSD_LEVEL);
    PutLE32(buffer + FSD_CHARACTER_SET_LIST, CHARACTER_SET_LIST_CS0);
    PutLE32(buffer + FSD_MAX_CHARACTER_SET_LIST, CHARACTER_SET_LIST_CS0);
    PutLE32(buffer + FSD_FILE_SET_NUMBER, 0);
    PutLE32(buffer + FSD_FILE_SET_DESCRIPTOR_NUMBER, 0);
    UdfSetCharspec(buffer + FSD_LOGICAL_VOLUME_ID_CHARACTER_SET);
    g_volumeSettings.m_dLabel.WriteField(buffer + FSD_LOGICAL_VOLUME_IDENTIFIER, LOGICAL_VOLUME_IDENTIFIER_SIZE);
    UdfSetCharspec(buffer + FSD_FILE_SET_CHARACTER_SET);
    // The same label fills both identifiers, here in a field of 32 bytes instead of 128.
    g_volumeSettings.m_dLabel.WriteField(buffer + FSD_FILE_SET_IDENTIFIER, FSD_FILE_SET_IDENTIFIER_SIZE);
    PutLE32(buffer + FSD_ROOT_ICB_LENGTH, m_plan.m_nSectorSize);
    // The block number counts from the start of the partition named in the next field, so the two
    // must change together.
    PutLE32(buffer + FSD_ROOT_ICB_BLOCK, m_plan.m_root.m_nUdfIcbBlock);
    PutLE16(buffer + FSD_ROOT_ICB_PARTITION, m_plan.m_bMetadata ? UDF_METADATA_PARTITION : UDF_PHYSICAL_PARTITION);
    UdfSetDomainId(buffer + FSD_DOMAIN_IDENTIFIER, m_plan.m_nUdfRevision);
    // Set after all other fields, since the tag's CRC covers the contents; any field written later
    // would invalidate it.
    UdfSetTag(buffer, UDF_TAG_FILE_SET, location, UDF_FILE_SET_LENGTH, UdfDescriptorVersion(m_plan.m_nUdfRevision));
}
