// ECMA-119 9.4 path tables: type L (numbers least significant byte first)
// and type M (most significant byte first), for the primary and the Joliet
// hierarchy. The records follow the order of the directory list, whose
// positions are the directory numbers.
#include "iso9660/path_table.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "core/image_builder.h"

namespace {

constexpr int PT_DIRECTORY_IDENTIFIER_LENGTH = 0;  // 9.4.1
constexpr int PT_EXTENDED_ATTRIBUTE_LENGTH = 1;    // 9.4.2
constexpr int PT_LOCATION_OF_EXTENT = 2;           // 9.4.3, 4 bytes
constexpr int PT_PARENT_DIRECTORY_NUMBER = 6;      // 9.4.4, 2 bytes
constexpr int PT_DIRECTORY_IDENTIFIER = 8;         // 9.4.5
constexpr int PT_HEAD_SIZE = 8;
// The root's record: its identifier is the single byte 0x00, then padding.
constexpr int PT_ROOT_RECORD_SIZE = 10;
constexpr uint16_t PT_ROOT_DIRECTORY_NUMBER = 1;

enum ByteOrder { TYPE_L, TYPE_M };

void FillHead(uint8_t* dest, const CFileEntry& e, bool joliet, ByteOrder order)
{
    unsigned idLength = joliet ? unsigned(e.m_ucs2Name.GetByteLength()) : unsigned(e.m_strShortName.size());
    uint32_t location = joliet ? e.m_nJolietLocation : e.m_nIsoLocation;
    uint16_t parent = e.m_pParent ? e.m_pParent->m_nDirNumber : PT_ROOT_DIRECTORY_NUMBER;
    dest[PT_DIRECTORY_IDENTIFIER_LENGTH] = uint8_t(idLength);
    dest[PT_EXTENDED_ATTRIBUTE_LENGTH] = 0;
    if (order == TYPE_L) {
        PutLE32(dest + PT_LOCATION_OF_EXTENT, location);
        PutLE16(dest + PT_PARENT_DIRECTORY_NUMBER, parent);
    } else {
        PutBE32(dest + PT_LOCATION_OF_EXTENT, location);
        PutBE16(dest + PT_PARENT_DIRECTORY_NUMBER, parent);
    }
}

// The head writer of one record: FillIsoPathRecordL and its three siblings.
typedef int (CFileEntry::*PathRecordHead)(uint8_t* dest) const;

int BuildTable(const CFileEntryArray& dirs, uint8_t* buffer, bool joliet, PathRecordHead fillHead)
{
    size_t offset = 0;
    bool first = true;
    for (const CFileEntry* dir : dirs) {
        uint8_t* record = buffer + offset;
        (dir->*fillHead)(record);
        if (first) {
            // The root's identifier 0x00 and its padding byte are the zeros
            // already in the buffer.
            record[PT_DIRECTORY_IDENTIFIER_LENGTH] = 1;
            offset += joliet ? JolietPathRecordLength(*dir, true) : IsoPathRecordLength(*dir, true);
            first = false;
            continue;
        }
        const uint8_t* id;
        size_t idLength;
        if (joliet) {
            id = dir->m_ucs2Name.GetBuffer();
            idLength = size_t(dir->m_ucs2Name.GetByteLength());
        } else {
            id = reinterpret_cast<const uint8_t*>(dir->m_strShortName.data());
            idLength = dir->m_strShortName.size();
        }
        if (idLength)
            std::memcpy(record + PT_DIRECTORY_IDENTIFIER, id, idLength);
        offset += joliet ? JolietPathRecordLength(*dir, false) : IsoPathRecordLength(*dir, false);
    }
    return int(offset);
}

}  // namespace

// 9.4.6: one padding byte after an odd identifier.
uint32_t IsoPathRecordLength(const CFileEntry& dir, bool bRoot)
{
    if (bRoot)
        return PT_ROOT_RECORD_SIZE;
    return PT_HEAD_SIZE + ((uint32_t(dir.m_strShortName.size()) + 1) & ~1u);
}

uint32_t JolietPathRecordLength(const CFileEntry& dir, bool bRoot)
{
    if (bRoot)
        return PT_ROOT_RECORD_SIZE;
    return PT_HEAD_SIZE + ((uint32_t(dir.m_ucs2Name.GetByteLength()) + 1) & ~1u);
}

int CFileEntry::FillIsoPathRecordL(uint8_t* dest) const
{
    FillHead(dest, *this, false, TYPE_L);
    return 1;
}

int CFileEntry::FillIsoPathRecordM(uint8_t* dest) const
{
    FillHead(dest, *this, false, TYPE_M);
    return 1;
}

int CFileEntry::FillJolietPathRecordL(uint8_t* dest) const
{
    FillHead(dest, *this, true, TYPE_L);
    return 1;
}

int CFileEntry::FillJolietPathRecordM(uint8_t* dest) const
{
    FillHead(dest, *this, true, TYPE_M);
    return 1;
}

int CImageBuilder::BuildIsoPathTableL(uint8_t* buffer) const
{
    return BuildTable(m_dirs, buffer, false, &CFileEntry::FillIsoPathRecordL);
}

int CImageBuilder::BuildIsoPathTableM(uint8_t* buffer) const
{
    return BuildTable(m_dirs, buffer, false, &CFileEntry::FillIsoPathRecordM);
}

int CImageBuilder::BuildJolietPathTableL(uint8_t* buffer) const
{
    return BuildTable(m_dirs, buffer, true, &CFileEntry::FillJolietPathRecordL);
}

int CImageBuilder::BuildJolietPathTableM(uint8_t* buffer) const
{
    return BuildTable(m_dirs, buffer, true, &CFileEntry::FillJolietPathRecordM);
}
