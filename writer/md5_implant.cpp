/*
 * Sums sectors in the order they are handed over, checks the descriptor as it passes, then
 * overwrites one field of it in the output.
 */
#include "writer/md5_implant.h"

#include "core/byte_fields.h"
#include "core/sector_map.h"
#include "iso9660/volume_descriptor_fields.h"
#include "platform/check.h"

namespace {
constexpr uint32_t PVD_SECTOR = 16;  // ECMA-119 8.4
}

CMd5Implant::CMd5Implant(uint32_t volumeSectors) : m_sum(volumeSectors), m_nVolumeSectors(volumeSectors) {}

void CMd5Implant::AddSector(const uint8_t* sector)
{
    // m_nSector counts the sectors already added, so this is the seventeenth call.
    if (m_nSector == PVD_SECTOR) {
        // The sum is the one of the volume the descriptor describes.
        INTERNAL_CHECK(sector[VD_TYPE] == VD_TYPE_PRIMARY &&
                       GetLE32(sector + VD_VOLUME_SPACE_SIZE) == m_nVolumeSectors);
    }
    m_sum.AddSector(sector);
    ++m_nSector;
}

void CMd5Implant::Implant(CFile& file) const
{
    INTERNAL_CHECK(m_sum.Complete());
    uint8_t field[VD_APPLICATION_USE_SIZE];
    m_sum.BuildField(field);
    // Byte 16 * 2048 = 32768, plus the field's offset within the descriptor.
    file.WriteAt(uint64_t(PVD_SECTOR) * SECTOR_SIZE + VD_APPLICATION_USE, field, sizeof field);
}
