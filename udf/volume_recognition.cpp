// The volume recognition sequence of a UDF volume: the Volume Structure
// Descriptors BEA01, NSR02 (NSR03 for UDF 2.50) and TEA01 (ECMA-167 2/9.2,
// 3/9.1, 2/9.3), one sector each, without a tag.
#include <cstring>

#include "udf/udf_builder.h"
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

void CUdfBuilder::BuildBea01(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_plan.m_nSectorSize, "BEA01");
}

void CUdfBuilder::BuildNsr02(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_plan.m_nSectorSize, "NSR02");
}

void CUdfBuilder::BuildNsr03(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_plan.m_nSectorSize, "NSR03");
}

void CUdfBuilder::BuildTea01(uint8_t* buffer) const
{
    BuildVolumeStructureDescriptor(buffer, m_plan.m_nSectorSize, "TEA01");
}
