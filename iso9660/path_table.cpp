// ECMA-119 9.4 path tables: type L (numbers least significant byte first)
// and type M (most significant byte first), for the primary and the Joliet
// hierarchy. The records follow the order of the directory list, whose
// positions are the directory numbers.
#include "iso9660/path_table.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "iso9660/hierarchy.h"
#include "iso9660/iso_builder.h"
#include "iso9660/record_fields.h"

namespace {

// Lays out path tables record by record. BuildPathTable walks the directory list, has the
// hierarchy's function pointer write each fixed head, copies the identifier behind it and steps on
// by PathRecordLength. FillHead holds the one head layout, and the four functions that wrap it
// each bind a hierarchy and a byte order. The CIsoBuilder methods run BuildPathTable over the
// plan's directories. Sectors and directory numbers must be settled beforehand, since they go into
// the records as they stand.
void FillHead(uint8_t* dest, const CFileEntry& e, const IsoHierarchy& h, PathTableType type)
{
    const uint32_t location = e.DirectorySector(h.id);
    // The root has no parent, so its record names directory 1, the root itself.
    const uint16_t parent = e.m_pParent ? e.m_pParent->m_nDirNumber : PT_ROOT_DIRECTORY_NUMBER;
    dest[PT_DIRECTORY_IDENTIFIER_LENGTH] = uint8_t(h.NameLength(e));
    dest[PT_EXTENDED_ATTRIBUTE_LENGTH] = 0;
    if (type == PATH_TABLE_L) {
        PutLE32(dest + PT_LOCATION_OF_EXTENT, location);
        PutLE16(dest + PT_PARENT_DIRECTORY_NUMBER, parent);
    } else {
        PutBE32(dest + PT_LOCATION_OF_EXTENT, location);
        PutBE16(dest + PT_PARENT_DIRECTORY_NUMBER, parent);
    }
}

}  // namespace

// 9.4.6: one padding byte after an odd identifier.
uint32_t PathRecordLength(const CFileEntry& dir, bool bRoot, const IsoHierarchy& hierarchy)
{
    // The root is sized without NameLength, because its identifier is one zero byte whatever the
    // entry is called.
    if (bRoot)
        return PT_ROOT_RECORD_SIZE;
    // Adding 1 and clearing the lowest bit rounds up to even: a 5-byte identifier gives 8 + 6 =
    // 14, a 4-byte one 8 + 4 = 12.
    return PT_HEAD_SIZE + ((hierarchy.NameLength(dir) + 1) & ~1u);
}

uint32_t IsoPathRecordLength(const CFileEntry& dir, bool bRoot)
{
    return PathRecordLength(dir, bRoot, GetHierarchy(HIERARCHY_ISO));
}

uint32_t JolietPathRecordLength(const CFileEntry& dir, bool bRoot)
{
    return PathRecordLength(dir, bRoot, GetHierarchy(HIERARCHY_JOLIET));
}

// The root must come first in dirs, as only the first record gets the root's form. The buffer is
// not bounds-checked: it must hold the sum of the PathRecordLength values. An empty list writes
// nothing and returns 0.
int BuildPathTable(const CFileEntryArray& dirs, const IsoHierarchy& hierarchy, PathTableType type, uint8_t* buffer)
{
    const auto fillHead = type == PATH_TABLE_L ? hierarchy.pFillPathRecordL : hierarchy.pFillPathRecordM;
    size_t offset = 0;
    bool first = true;
    for (const CFileEntry* dir : dirs) {
        uint8_t* record = buffer + offset;
        fillHead(*dir, record);
        if (first) {
            // The root's identifier 0x00 and its padding byte are the zeros
            // already in the buffer.
            record[PT_DIRECTORY_IDENTIFIER_LENGTH] = 1;
        } else if (const unsigned idLength = hierarchy.NameLength(*dir)) {
            // The pad byte after an odd identifier is not written, so it too relies on the zeroed
            // buffer.
            std::memcpy(record + PT_DIRECTORY_IDENTIFIER, hierarchy.Name(*dir), idLength);
        }
        // The flag is cleared only after this step, so that the root advances by its own fixed
        // size.
        offset += PathRecordLength(*dir, first, hierarchy);
        first = false;
    }
    return int(offset);
}

int FillIsoPathRecordL(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_ISO), PATH_TABLE_L);
    return 1;
}

int FillIsoPathRecordM(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_ISO), PATH_TABLE_M);
    return 1;
}

int FillJolietPathRecordL(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_JOLIET), PATH_TABLE_L);
    return 1;
}

int FillJolietPathRecordM(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_JOLIET), PATH_TABLE_M);
    return 1;
}

int CIsoBuilder::BuildIsoPathTableL(uint8_t* buffer) const
{
    return BuildPathTable(m_plan.m_dirs, GetHierarchy(HIERARCHY_ISO), PATH_TABLE_L, buffer);
}

int CIsoBuilder::BuildIsoPathTableM(uint8_t* buffer) const
{
    return BuildPathTable(m_plan.m_dirs, GetHierarchy(HIERARCHY_ISO), PATH_TABLE_M, buffer);
}

int CIsoBuilder::BuildJolietPathTableL(uint8_t* buffer) const
{
    return BuildPathTable(m_plan.m_dirs, GetHierarchy(HIERARCHY_JOLIET), PATH_TABLE_L, buffer);
}

int CIsoBuilder::BuildJolietPathTableM(uint8_t* buffer) const
{
    return BuildPathTable(m_plan.m_dirs, GetHierarchy(HIERARCHY_JOLIET), PATH_TABLE_M, buffer);
}
