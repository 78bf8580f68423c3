// The volume recognition sequence of a UDF volume: the Volume Structure
// Descriptors BEA01, NSR02 (NSR03 for UDF 2.50) and TEA01 (ECMA-167 2/9.2,
// 3/9.1, 2/9.3), one sector each, without a tag.
#include <cstring>

#include "core/image_builder.h"
#include "udf/volume_structure_fields.h"

namespace {

void BuildVolumeStructureDescriptor(uint8_t* buffer, uint32_t sectorSize, const char* identifier)
{
    std::memset(buffer, 0, sectorSize);
    buffer[VSD_STRUCTURE_TYPE] = 0;
    std::memcpy(buffer + VSD_STANDARD_IDENTIFIER, identifier, VSD_STANDARD_IDENTIFIER_SIZE);
    buffer[VSD_STRUCTURE_VERSION] = 1;
}

}  // namespace

void CImageBuilder::BuildBea01(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_nSectorSize, "BEA01");
}

void CImageBuilder::BuildNsr02(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_nSectorSize, "NSR02");
}

void CImageBuilder::BuildNsr03(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_nSectorSize, "NSR03");
}

void CImageBuilder::BuildTea01(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_nSectorSize, "TEA01");
}
