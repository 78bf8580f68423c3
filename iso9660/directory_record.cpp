// ECMA-119 9.1 directory records and 6.8.1 directory extents, for the primary
// hierarchy (8.3 names) and the Joliet hierarchy (UCS-2 long names).
//
// One routine places the records of an extent, for either hierarchy; the
// planner measures with it (buffer null) and the builders write with it, so
// the two cannot disagree.
#include "iso9660/directory_record.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "core/image_plan.h"
#include "core/layout_limits.h"
#include "iso9660/hierarchy.h"
#include "iso9660/iso_date.h"
#include "platform/check.h"

namespace {

// Sectors of one full section of a multi-extent file.
constexpr uint32_t SECTORS_PER_SECTION = uint32_t(ISO_MAX_SECTION / SECTOR_SIZE);
static_assert(ISO_MAX_SECTION % SECTOR_SIZE == 0, "a section is a whole number of sectors");

// Bytes of the identifier: the name, and ";1" after a file's.
unsigned IdentifierLength(const CFileEntry& e, const IsoHierarchy& h)
{
    return h.NameLength(e) + (e.m_bDirectory ? 0 : h.VersionSuffixLength());
}

// 9.1.12: the record is padded to an even length.
unsigned RecordLength(const CFileEntry& e, const IsoHierarchy& h)
{
    return (DR_HEAD_SIZE + IdentifierLength(e, h) + 1) & ~1u;
}

// Bytes 0 to 32 of the record of one section of the entry's extent (the only
// section of a folder or of a file below ISO_MAX_SECTION bytes).
void FillHead(uint8_t* dest, const CFileEntry& e, const IsoHierarchy& h, unsigned section)
{
    unsigned count = IsoSectionCount(e);
    INTERNAL_CHECK(section < count);
    uint32_t location = h.Location(e);
    uint64_t size = e.*h.pSize;
    uint8_t flags = 0;
    if (e.m_bHidden)
        flags |= DR_FLAG_EXISTENCE;
    if (e.m_bDirectory)
        flags |= DR_FLAG_DIRECTORY;
    uint32_t length = uint32_t(size);
    if (count > 1) {
        location += section * SECTORS_PER_SECTION;
        if (section + 1 < count) {
            length = uint32_t(ISO_MAX_SECTION);
            flags |= DR_FLAG_MULTI_EXTENT;
        } else {
            length = uint32_t(size - uint64_t(section) * ISO_MAX_SECTION);
        }
    }
    const unsigned idLength = IdentifierLength(e, h);
    dest[DR_LENGTH] = uint8_t(RecordLength(e, h));
    dest[DR_EXTENDED_ATTRIBUTE_LENGTH] = 0;
    PutBoth32(dest + DR_LOCATION_OF_EXTENT, location);
    PutBoth32(dest + DR_DATA_LENGTH, length);
    IsoDateFromTime(dest + DR_RECORDING_DATE, e.m_time);
    dest[DR_FILE_FLAGS] = flags;
    dest[DR_FILE_UNIT_SIZE] = 0;
    dest[DR_INTERLEAVE_GAP_SIZE] = 0;
    PutBoth16(dest + DR_VOLUME_SEQUENCE_NUMBER, DR_VOLUME_SEQUENCE);
    dest[DR_FILE_IDENTIFIER_LENGTH] = uint8_t(idLength);
}

// The Rock Ridge part of a record of e whose fixed part and identifier take
// base bytes: placed (written at dest when not null, with the pad byte after
// an odd length), its length returned. The entries are measured first: those
// that fit the record (nearly all) are written straight into it, and
// composed for sharing out only when they need a continuation area.
unsigned PlaceRockRidge(RockRidgeRecords& rr, const CFileEntry& e, RockRidgeRecord record, unsigned base,
                        uint8_t* dest)
{
    const unsigned room = 255 - base;
    const unsigned total = RockRidgeLength(e, record);
    if (total <= (room & ~1u)) {  // as PlaceSystemUse shares out
        if (dest) {
            const unsigned written = WriteRockRidge(dest, e, record, rr.bRational, rr.entries.Memo());
            INTERNAL_CHECK(written == total);
            if (total & 1)
                dest[total] = 0;
        }
        return (total + 1) & ~1u;
    }
    if (dest || rr.space.pBuffer)
        ComposeRockRidge(rr.entries, e, record, rr.bRational);
    else
        MeasureRockRidge(rr.entries, e, record);
    return PlaceSystemUse(rr.entries, room, dest, rr.space);
}

// The self or parent record at dest (when not null): the entry's head with
// the one-byte identifier, then its Rock Ridge with rr. Returns its length.
unsigned PlaceDotRecord(uint8_t* dest, const CFileEntry& e, const IsoHierarchy& h, uint8_t identifier,
                        RockRidgeRecords* rr, RockRidgeRecord record)
{
    unsigned length = DR_DOT_RECORD_SIZE;
    if (rr)
        length += PlaceRockRidge(*rr, e, record, DR_DOT_RECORD_SIZE, dest ? dest + DR_DOT_RECORD_SIZE : nullptr);
    if (dest) {
        uint8_t head[DR_HEAD_SIZE];
        FillHead(head, e, h, 0);
        head[DR_LENGTH] = uint8_t(length);
        head[DR_FILE_IDENTIFIER_LENGTH] = 1;
        std::memcpy(dest, head, DR_HEAD_SIZE);
        dest[DR_FILE_IDENTIFIER] = identifier;
    }
    return length;
}

}  // namespace

// Places (and, when buffer is not null, writes) the records of a folder's
// extent: self, parent, then every section of every child in m_children
// order. A record that would cross the end of a sector starts the next one;
// one that ends exactly on the boundary stays. Returns the end of the last
// record.
unsigned BuildDirectoryExtent(const CFileEntry& dir, const IsoHierarchy& h, uint8_t* buffer, unsigned sectorSize,
                              RockRidgeRecords* rr)
{
    if (!dir.m_bDirectory)
        return 0;
    const bool root = !dir.m_pParent;
    unsigned offset = PlaceDotRecord(buffer, dir, h, DR_SELF_IDENTIFIER, rr, root ? RR_ROOT_SELF : RR_DOT);
    offset += PlaceDotRecord(buffer ? buffer + offset : nullptr, root ? dir : *dir.m_pParent, h,
                             DR_PARENT_IDENTIFIER, rr, RR_DOT);
    unsigned limit = sectorSize;
    uint8_t systemUse[256];
    for (const CFileEntry* child : dir.m_children) {
        if (child->IsSymlink() && !rr)
            continue;
        const unsigned base = RecordLength(*child, h);
        unsigned length = base;
        if (rr)
            length += PlaceRockRidge(*rr, *child, RR_NAMED, base, buffer ? systemUse : nullptr);
        // A name too long for the record is measured while the image is
        // planned (CheckNames refuses it then); it never reaches the writing.
        INTERNAL_CHECK(buffer == nullptr || (length <= 255 && length <= sectorSize));
        unsigned sections = IsoSectionCount(*child);
        for (unsigned section = 0; section < sections; ++section) {
            if (offset + length > limit) {
                offset = limit;
                limit += sectorSize;
            }
            if (buffer) {
                uint8_t* record = buffer + offset;
                FillHead(record, *child, h, section);
                record[DR_LENGTH] = uint8_t(length);
                const unsigned nameLength = h.NameLength(*child);
                if (nameLength)
                    std::memcpy(record + DR_FILE_IDENTIFIER, h.Name(*child), nameLength);
                if (!child->m_bDirectory)
                    std::memcpy(record + DR_FILE_IDENTIFIER + nameLength, h.VersionSuffix(), h.VersionSuffixLength());
                if (length > base)
                    std::memcpy(record + base, systemUse, length - base);
            }
            offset += length;
        }
    }
    return offset;
}

unsigned DirectoryExtentLength(const CFileEntry& dir, const IsoHierarchy& h, unsigned sectorSize,
                               RockRidgeRecords* rr)
{
    return BuildDirectoryExtent(dir, h, nullptr, sectorSize, rr);
}

unsigned IsoRecordLength(const CFileEntry& node) { return RecordLength(node, GetHierarchy(HIERARCHY_ISO)); }

unsigned JolietRecordLength(const CFileEntry& node) { return RecordLength(node, GetHierarchy(HIERARCHY_JOLIET)); }

unsigned IsoSectionCount(const CFileEntry& node)
{
    if (node.m_bDirectory || node.m_nIsoSize <= ISO_MAX_SECTION)
        return 1;
    return unsigned((node.m_nIsoSize + ISO_MAX_SECTION - 1) / ISO_MAX_SECTION);
}

int FillIsoRecord(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_ISO), 0);
    return 1;
}

int FillJolietRecord(const CFileEntry& node, uint8_t* dest)
{
    FillHead(dest, node, GetHierarchy(HIERARCHY_JOLIET), 0);
    return 1;
}

unsigned BuildIsoDirectory(const CFileEntry& node, uint8_t* buffer, unsigned sectorSize)
{
    return BuildDirectoryExtent(node, GetHierarchy(HIERARCHY_ISO), buffer, sectorSize);
}

unsigned BuildJolietDirectory(const CFileEntry& node, uint8_t* buffer, unsigned sectorSize)
{
    return BuildDirectoryExtent(node, GetHierarchy(HIERARCHY_JOLIET), buffer, sectorSize);
}

unsigned IsoDirectoryLength(const CFileEntry& node, unsigned sectorSize)
{
    return DirectoryExtentLength(node, GetHierarchy(HIERARCHY_ISO), sectorSize);
}

unsigned JolietDirectoryLength(const CFileEntry& node, unsigned sectorSize)
{
    return DirectoryExtentLength(node, GetHierarchy(HIERARCHY_JOLIET), sectorSize);
}
