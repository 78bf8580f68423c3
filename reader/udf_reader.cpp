// Reading a UDF volume (ECMA-167 parts 3 and 4, OSTA UDF 1.02 to 2.01): the
// anchors (3/10.2), the main and reserve volume descriptor sequences
// (3/8.4), the partition and logical volume descriptors with type 1
// partition maps (3/10.5, 3/10.6, 3/10.7.2), the integrity sequence
// (3/10.10), the file set (4/14.1), File Entries and Extended File Entries
// (4/14.9, 4/14.17) with short, long or embedded allocation (4/14.14,
// 4/14.5), and the streams of File Identifier Descriptors (4/14.4).
// Every descriptor's tag is checked: checksum, CRC and location (3/7.2).
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "reader/format_readers.h"
#include "reader/image_reader.h"
#include "udf/descriptor_tag.h"
#include "udf/file_entry.h"
#include "udf/file_identifier.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace {

// Bounds against hostile sequences.
constexpr uint32_t MAX_SEQUENCE_SECTORS = 256;
constexpr int MAX_SEQUENCE_EXTENTS = 8;
constexpr int MAX_ALLOCATION_EXTENTS = 1024;

// Timestamp (ECMA-167 1/7.3).
ImageTime Timestamp(const uint8_t* p)
{
    ImageTime t;
    const uint16_t typeZone = GetLE16(p + TIMESTAMP_TYPE_AND_TIMEZONE);
    const int year = int16_t(GetLE16(p + TIMESTAMP_YEAR));
    if (year == 0 && p[TIMESTAMP_MONTH] == 0)
        return t;
    t.bValid = true;
    t.nYear = year;
    t.nMonth = p[TIMESTAMP_MONTH];
    t.nDay = p[TIMESTAMP_DAY];
    t.nHour = p[TIMESTAMP_HOUR];
    t.nMinute = p[TIMESTAMP_MINUTE];
    t.nSecond = p[TIMESTAMP_SECOND];
    int zone = typeZone & 0x0FFF;
    if (zone & 0x0800)
        zone -= 0x1000;
    t.bZone = (typeZone >> 12) == 1 && zone != -2047;
    t.nZoneMinutes = t.bZone ? zone : 0;
    return t;
}

const char* TagName(uint16_t id)
{
    switch (id) {
    case UDF_TAG_PRIMARY_VOLUME: return "primary volume descriptor";
    case UDF_TAG_ANCHOR: return "anchor volume descriptor pointer";
    case UDF_TAG_VOLUME_DESCRIPTOR_POINTER: return "volume descriptor pointer";
    case UDF_TAG_IMPLEMENTATION_USE_VOLUME: return "implementation use volume descriptor";
    case UDF_TAG_PARTITION: return "partition descriptor";
    case UDF_TAG_LOGICAL_VOLUME: return "logical volume descriptor";
    case UDF_TAG_UNALLOCATED_SPACE: return "unallocated space descriptor";
    case UDF_TAG_TERMINATING: return "terminating descriptor";
    case UDF_TAG_LOGICAL_VOLUME_INTEGRITY: return "logical volume integrity descriptor";
    case UDF_TAG_FILE_SET: return "file set descriptor";
    case UDF_TAG_FILE_IDENTIFIER: return "file identifier descriptor";
    case UDF_TAG_ALLOCATION_EXTENT: return "allocation extent descriptor";
    case UDF_TAG_FILE_ENTRY: return "File Entry";
    case UDF_TAG_EXTENDED_FILE_ENTRY: return "Extended File Entry";
    default: return "descriptor";
    }
}

// What is wrong with a descriptor tag (3/7.2), "" when nothing: its
// checksum, its CRC over the CRC length (which must lie within available
// bytes) and its location.
CString TagFault(const uint8_t* p, uint64_t available, uint32_t expectedLocation)
{
    if (available < UDF_TAG_SIZE)
        return "the descriptor is cut off by the end of the image";
    uint8_t sum = 0;
    for (int i = 0; i < UDF_TAG_SIZE; ++i)
        if (i != TAG_CHECKSUM)
            sum = uint8_t(sum + p[i]);
    if (sum != p[TAG_CHECKSUM])
        return "tag checksum wrong";
    const uint16_t crcLength = GetLE16(p + TAG_DESCRIPTOR_CRC_LENGTH);
    if (UDF_TAG_SIZE + uint64_t(crcLength) > available)
        return "descriptor CRC length " + std::to_string(crcLength) + " runs past the descriptor";
    if (UdfCrc(p + UDF_TAG_SIZE, crcLength) != GetLE16(p + TAG_DESCRIPTOR_CRC))
        return "descriptor CRC wrong";
    const uint32_t location = GetLE32(p + TAG_LOCATION);
    if (location != expectedLocation)
        return "tag location " + std::to_string(location) + ", not " + std::to_string(expectedLocation);
    return CString();
}

struct Sequence {
    bool bRead = false;
    bool bPartition = false;
    bool bLogicalVolume = false;
    uint16_t nPartitionNumber = 0;
    uint32_t nPartitionStart = 0;
    uint32_t nPartitionLength = 0;
    uint32_t nBlockSize = 0;
    uint8_t fileSet[UDF_LONG_AD_SIZE] = {};
    uint32_t nIntegrityLength = 0;
    uint32_t nIntegrityLocation = 0;
    std::vector<uint16_t> maps;  // partition numbers of the type 1 maps
    bool bOtherMap = false;
};

class CUdfReading {
public:
    explicit CUdfReading(CImageReader& reader) : r(reader) {}
    void Run();

private:
    const uint8_t* SectorAt(uint64_t sector) const
    {
        return r.InImage(sector * SECTOR, SECTOR) ? r.m_pData + sector * SECTOR : nullptr;
    }
    bool CheckTag(const uint8_t* p, uint64_t available, uint16_t id, uint32_t location, const CString& where)
    {
        return CheckTag(p, available, id, location, [&where] { return where; });
    }
    // where: called only for a line that is kept.
    bool CheckTag(const uint8_t* p, uint64_t available, uint16_t id, uint32_t location,
                  const std::function<CString()>& where);
    const uint8_t* FindAnchor(uint32_t* pSector);
    void ReadSequence(uint32_t location, uint32_t length, Sequence* seq, const char* which);
    void ReadIntegrity(const Sequence& seq);
    // Partition block to image sector; false when outside the partition.
    bool BlockInPartition(uint64_t block, uint64_t bytes) const
    {
        return block <= m_nPartitionLength && bytes <= (uint64_t(m_nPartitionLength) - block) * SECTOR;
    }
    bool ReadFileEntry(uint32_t block, ImageNode* node, const std::function<CString()>& where);
    void ReadAllocation(const uint8_t* ads, uint32_t length, uint16_t form, uint64_t size, ImageNode* node,
                        const std::function<CString()>& where);
    void ReadFolder(int32_t node);

    CImageReader& r;
    uint32_t m_nPartitionStart = 0;
    uint32_t m_nPartitionLength = 0;
    ImageHierarchy m_h;
    std::vector<int32_t> m_pending;
    std::set<uint32_t> m_visitedFolders;
    // The node first read from each File Entry (by block), -1 when it could
    // not be read: one read however many identifiers name it, its extents
    // held once by every node of it.
    std::unordered_map<uint32_t, int32_t> m_entryNode;
    // Allocation extent descriptors read so far: no more than the image has
    // sectors, however often File Entries name them.
    uint64_t m_nAllocationExtents = 0;
};

bool CUdfReading::CheckTag(const uint8_t* p, uint64_t available, uint16_t id, uint32_t location,
                           const std::function<CString()>& where)
{
    if (available >= 2 && GetLE16(p + TAG_IDENTIFIER) != id) {
        r.ProblemAt(HIER_UDF, where,
                    CString("expected a ") + TagName(id) + ", found tag identifier " +
                        std::to_string(GetLE16(p + TAG_IDENTIFIER)));
        return false;
    }
    const CString fault = TagFault(p, available, location);
    if (!fault.empty()) {
        r.ProblemAt(HIER_UDF, where, CString(TagName(id)) + ": " + fault);
        return false;
    }
    return true;
}

// The anchor at sector 256; when it is damaged, the one at the last sector
// or 256 before it carries the reading on (the fault is reported).
const uint8_t* CUdfReading::FindAnchor(uint32_t* pSector)
{
    const uint64_t sectors = r.m_nSize / SECTOR;
    const uint8_t* first = SectorAt(FIRST_ANCHOR);
    const uint8_t* found = nullptr;
    if (!first) {
        r.Problem(HIER_UDF, CString(), "the image ends before sector 256, where the UDF anchor lies (image truncated)");
    } else if (CheckTag(first, UDF_ANCHOR_LENGTH, UDF_TAG_ANCHOR, FIRST_ANCHOR, "sector 256")) {
        found = first;
        *pSector = FIRST_ANCHOR;
    }
    for (uint64_t sector : {sectors - 1, sectors - 257}) {
        if (sectors < 257 + 256 || sector <= FIRST_ANCHOR)
            continue;
        const uint8_t* p = SectorAt(sector);
        if (!p || GetLE16(p + TAG_IDENTIFIER) != UDF_TAG_ANCHOR)
            continue;
        if (!CheckTag(p, UDF_ANCHOR_LENGTH, UDF_TAG_ANCHOR, uint32_t(sector), "sector " + std::to_string(sector)))
            continue;
        r.AddMeta(sector * SECTOR, SECTOR, "UDF anchor");
        if (!found) {
            found = p;
            *pSector = uint32_t(sector);
        } else if (!std::equal(p + AVDP_MAIN_VDS_EXTENT, p + AVDP_RESERVE_VDS_EXTENT + EXTENT_AD_SIZE,
                               found + AVDP_MAIN_VDS_EXTENT)) {
            r.Problem(HIER_UDF, "sector " + std::to_string(sector),
                      "this anchor names other volume descriptor sequences than the one at sector 256");
        }
    }
    if (found)
        r.AddMeta(uint64_t(*pSector) * SECTOR, SECTOR, "UDF anchor");
    return found;
}

void CUdfReading::ReadSequence(uint32_t location, uint32_t length, Sequence* seq, const char* which)
{
    int extents = 0;
    bool terminated = false;
    while (!terminated && extents++ < MAX_SEQUENCE_EXTENTS) {
        const uint32_t sectors = std::min<uint32_t>(length / SECTOR, MAX_SEQUENCE_SECTORS);
        uint32_t nextLocation = 0, nextLength = 0;
        for (uint32_t i = 0; i < sectors; ++i) {
            const uint64_t sector = uint64_t(location) + i;
            const CString where = CString(which) + " volume descriptor sequence, sector " + std::to_string(sector);
            const uint8_t* p = SectorAt(sector);
            if (!p) {
                r.Problem(HIER_UDF, where, "lies outside the image (image truncated)");
                return;
            }
            r.AddMeta(sector * SECTOR, SECTOR, "UDF volume descriptor");
            const uint16_t id = GetLE16(p + TAG_IDENTIFIER);
            if (id == 0 && std::all_of(p, p + SECTOR, [](uint8_t b) { return b == 0; })) {
                terminated = true;  // unrecorded: the sequence ends (3/8.4.2)
                break;
            }
            if (!CheckTag(p, SECTOR, id, uint32_t(sector), where))
                continue;
            seq->bRead = true;
            if (id == UDF_TAG_TERMINATING) {
                terminated = true;
                break;
            }
            if (id == UDF_TAG_VOLUME_DESCRIPTOR_POINTER) {
                nextLength = GetLE32(p + VDP_NEXT_VDS_EXTENT + EXTENT_AD_LENGTH);
                nextLocation = GetLE32(p + VDP_NEXT_VDS_EXTENT + EXTENT_AD_LOCATION);
                break;
            }
            if (id == UDF_TAG_PARTITION) {
                seq->bPartition = true;
                seq->nPartitionNumber = GetLE16(p + PD_PARTITION_NUMBER);
                seq->nPartitionStart = GetLE32(p + PD_PARTITION_STARTING_LOCATION);
                seq->nPartitionLength = GetLE32(p + PD_PARTITION_LENGTH);
            } else if (id == UDF_TAG_LOGICAL_VOLUME) {
                seq->bLogicalVolume = true;
                seq->nBlockSize = GetLE32(p + LVD_LOGICAL_BLOCK_SIZE);
                std::copy(p + LVD_LOGICAL_VOLUME_CONTENTS_USE, p + LVD_LOGICAL_VOLUME_CONTENTS_USE + UDF_LONG_AD_SIZE,
                          seq->fileSet);
                seq->nIntegrityLength = GetLE32(p + LVD_INTEGRITY_SEQUENCE_LENGTH);
                seq->nIntegrityLocation = GetLE32(p + LVD_INTEGRITY_SEQUENCE_LOCATION);
                const uint32_t tableLength = GetLE32(p + LVD_MAP_TABLE_LENGTH);
                const uint32_t count = GetLE32(p + LVD_NUMBER_OF_PARTITION_MAPS);
                seq->maps.clear();
                uint32_t offset = 0;
                for (uint32_t m = 0; m < count && offset + 2 <= tableLength && LVD_PARTITION_MAPS + offset + 2 <= SECTOR;
                     ++m) {
                    const uint8_t* map = p + LVD_PARTITION_MAPS + offset;
                    const uint8_t mapLength = map[PM_LENGTH];
                    if (mapLength < 2 || LVD_PARTITION_MAPS + offset + mapLength > SECTOR)
                        break;
                    if (map[PM_TYPE] == PARTITION_MAP_TYPE_1 && mapLength == PARTITION_MAP_TYPE_1_LENGTH)
                        seq->maps.push_back(GetLE16(map + PM_PARTITION_NUMBER));
                    else
                        seq->bOtherMap = true;
                    offset += mapLength;
                }
            }
        }
        if (terminated || nextLength == 0)
            break;
        location = nextLocation;
        length = nextLength;
    }
}

void CUdfReading::ReadIntegrity(const Sequence& seq)
{
    uint32_t location = seq.nIntegrityLocation;
    uint32_t length = seq.nIntegrityLength;
    bool found = false;
    uint32_t lastType = 0;
    int extents = 0;
    while (length >= SECTOR && extents++ < MAX_SEQUENCE_EXTENTS) {
        uint32_t nextLocation = 0, nextLength = 0;
        const uint32_t sectors = std::min<uint32_t>(length / SECTOR, MAX_SEQUENCE_SECTORS);
        for (uint32_t i = 0; i < sectors; ++i) {
            const uint64_t sector = uint64_t(location) + i;
            const CString where = "integrity sequence, sector " + std::to_string(sector);
            const uint8_t* p = SectorAt(sector);
            if (!p) {
                r.Problem(HIER_UDF, where, "lies outside the image (image truncated)");
                return;
            }
            r.AddMeta(sector * SECTOR, SECTOR, "UDF integrity descriptor");
            const uint16_t id = GetLE16(p + TAG_IDENTIFIER);
            if (id == UDF_TAG_TERMINATING || (id == 0 && i > 0))
                break;
            const uint32_t partitions = GetLE32(p + LVID_NUMBER_OF_PARTITIONS);
            const uint32_t implUse = GetLE32(p + LVID_LENGTH_OF_IMPLEMENTATION_USE);
            const uint64_t size = LvidImplementationUse(partitions) + implUse;
            if (!CheckTag(p, std::min<uint64_t>(size, SECTOR), UDF_TAG_LOGICAL_VOLUME_INTEGRITY, uint32_t(sector),
                          where))
                return;
            found = true;
            lastType = GetLE32(p + LVID_INTEGRITY_TYPE);
            nextLength = GetLE32(p + LVID_NEXT_INTEGRITY_LENGTH);
            nextLocation = GetLE32(p + LVID_NEXT_INTEGRITY_LOCATION);
            if (nextLength)
                break;
        }
        location = nextLocation;
        length = nextLength;
    }
    if (!found)
        r.Problem(HIER_UDF, "sector " + std::to_string(seq.nIntegrityLocation),
                  "no logical volume integrity descriptor");
    else if (lastType != INTEGRITY_TYPE_CLOSE)
        r.Problem(HIER_UDF, "sector " + std::to_string(seq.nIntegrityLocation),
                  "the logical volume integrity descriptor is open (the volume was not closed)");
}

void CUdfReading::Run()
{
    uint32_t anchorSector = 0;
    const uint8_t* anchor = FindAnchor(&anchorSector);
    if (!anchor)
        return;
    if (!r.m_bNsr)
        r.Problem(HIER_UDF, CString(), "the volume recognition sequence has no NSR descriptor");
    Sequence main, reserve;
    ReadSequence(GetLE32(anchor + AVDP_MAIN_VDS_LOCATION), GetLE32(anchor + AVDP_MAIN_VDS_LENGTH), &main, "main");
    ReadSequence(GetLE32(anchor + AVDP_RESERVE_VDS_LOCATION), GetLE32(anchor + AVDP_RESERVE_VDS_LENGTH), &reserve,
                 "reserve");
    Sequence& seq = main.bPartition && main.bLogicalVolume ? main : reserve;
    if (!seq.bPartition || !seq.bLogicalVolume) {
        r.Problem(HIER_UDF, CString(), "no partition or logical volume descriptor in either sequence");
        return;
    }
    if (seq.nBlockSize != SECTOR) {
        r.Problem(HIER_UDF, CString(), "logical block size " + std::to_string(seq.nBlockSize) + " (only 2048 is read)");
        return;
    }
    if (seq.bOtherMap || seq.maps.size() != 1 || seq.maps[0] != seq.nPartitionNumber) {
        r.Problem(HIER_UDF, CString(), "the logical volume is not one type 1 partition map of its partition");
        return;
    }
    m_nPartitionStart = seq.nPartitionStart;
    m_nPartitionLength = seq.nPartitionLength;
    if (!r.InImage(uint64_t(m_nPartitionStart) * SECTOR, uint64_t(m_nPartitionLength) * SECTOR)) {
        r.Problem(HIER_UDF, CString(),
                  "the image is truncated: the partition (sectors " + std::to_string(m_nPartitionStart) + " to " +
                      std::to_string(uint64_t(m_nPartitionStart) + m_nPartitionLength - 1) + ") ends past the image's " +
                      std::to_string(r.m_nSize / SECTOR) + " sectors");
        // Read what lies within the image.
        const uint64_t sectors = r.m_nSize / SECTOR;
        m_nPartitionLength = m_nPartitionStart < sectors ? uint32_t(sectors - m_nPartitionStart) : 0;
    }
    ReadIntegrity(seq);

    // The file set descriptor.
    const uint32_t fsdBlock = GetLE32(seq.fileSet + LAD_LOGICAL_BLOCK_NUMBER);
    const CString fsdWhere = "file set descriptor (block " + std::to_string(fsdBlock) + ")";
    if (!BlockInPartition(fsdBlock, SECTOR)) {
        r.Problem(HIER_UDF, fsdWhere, "lies outside the partition");
        return;
    }
    const uint8_t* fsd = r.m_pData + (uint64_t(m_nPartitionStart) + fsdBlock) * SECTOR;
    r.AddMeta((uint64_t(m_nPartitionStart) + fsdBlock) * SECTOR, SECTOR, "UDF file set descriptor");
    if (!CheckTag(fsd, UDF_FILE_SET_LENGTH, UDF_TAG_FILE_SET, fsdBlock, fsdWhere))
        return;
    const uint32_t rootBlock = GetLE32(fsd + FSD_ROOT_ICB_BLOCK);

    m_h.nKind = HIER_UDF;
    ImageNode root;
    root.bDirectory = true;
    if (!ReadFileEntry(rootBlock, &root, [] { return CString("/"); }))
        return;
    if (!root.bDirectory) {
        r.Problem(HIER_UDF, "/", "the root's File Entry is not a directory");
        return;
    }
    m_h.nodes.push_back(std::move(root));
    m_visitedFolders.insert(rootBlock);
    m_entryNode.emplace(rootBlock, 0);
    m_pending.push_back(0);
    while (!m_pending.empty()) {
        const int32_t node = m_pending.back();
        m_pending.pop_back();
        ReadFolder(node);
    }
    r.m_hierarchies.push_back(std::move(m_h));
}

// Reads the (Extended) File Entry at a partition block into node: type,
// size, date and the data's extents.
bool CUdfReading::ReadFileEntry(uint32_t block, ImageNode* node, const std::function<CString()>& where)
{
    const std::function<CString()> feWhere = [&where, block] {
        return where() + " (File Entry, block " + std::to_string(block) + ")";
    };
    if (!BlockInPartition(block, SECTOR)) {
        r.ProblemAt(HIER_UDF, feWhere, "lies outside the partition");
        return false;
    }
    const uint64_t sector = uint64_t(m_nPartitionStart) + block;
    const uint8_t* fe = r.m_pData + sector * SECTOR;
    r.AddMeta(sector * SECTOR, SECTOR, "UDF File Entry");
    const uint16_t id = GetLE16(fe + TAG_IDENTIFIER);
    const bool extended = id == UDF_TAG_EXTENDED_FILE_ENTRY;
    const uint32_t fixed = extended ? EFE_EXTENDED_ATTRIBUTES : FE_EXTENDED_ATTRIBUTES;
    const uint32_t lengthEa =
        GetLE32(fe + (extended ? EFE_LENGTH_OF_EXTENDED_ATTRIBUTES : FE_LENGTH_OF_EXTENDED_ATTRIBUTES));
    const uint32_t lengthAd =
        GetLE32(fe + (extended ? EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS : FE_LENGTH_OF_ALLOCATION_DESCRIPTORS));
    if (uint64_t(fixed) + lengthEa + lengthAd > SECTOR) {
        if (!CheckTag(fe, SECTOR, extended ? UDF_TAG_EXTENDED_FILE_ENTRY : UDF_TAG_FILE_ENTRY, block, feWhere))
            return false;
        r.ProblemAt(HIER_UDF, feWhere, "its extended attributes and allocation descriptors run past its block");
        return false;
    }
    const uint32_t length = fixed + lengthEa + lengthAd;
    if (!CheckTag(fe, length, extended ? UDF_TAG_EXTENDED_FILE_ENTRY : UDF_TAG_FILE_ENTRY, block, feWhere))
        return false;
    if (GetLE16(fe + TAG_DESCRIPTOR_CRC_LENGTH) + uint32_t(UDF_TAG_SIZE) < length)
        r.ProblemAt(HIER_UDF, feWhere, "its descriptor CRC covers only part of it");
    const uint16_t strategy = GetLE16(fe + FE_ICB_STRATEGY_TYPE);
    if (strategy != ICB_STRATEGY_4) {
        r.ProblemAt(HIER_UDF, feWhere, "ICB strategy " + std::to_string(strategy) + " (only strategy 4 is read)");
        return false;
    }
    node->bDirectory = fe[FE_ICB_FILE_TYPE] == UDF_FILE_TYPE_DIRECTORY;
    // A symbolic link's data are its path components (ECMA-167 4/14.16).
    node->bSymlink = fe[FE_ICB_FILE_TYPE] == UDF_FILE_TYPE_SYMLINK;
    node->nSize = GetLE64(fe + FE_INFORMATION_LENGTH);
    node->time = Timestamp(fe + (extended ? EFE_MODIFICATION_TIME : FE_MODIFICATION_TIME));
    node->nIdentity = uint32_t(sector);
    node->nRecordSector = uint32_t(sector);
    const uint16_t form = GetLE16(fe + FE_ICB_FLAGS) & ICB_FLAGS_AD_MASK;
    const uint8_t* ads = fe + fixed + lengthEa;
    if (form == ICB_AD_EMBEDDED) {
        if (node->nSize > lengthAd) {
            r.ProblemAt(HIER_UDF, feWhere,
                        "information length " + std::to_string(node->nSize) + " exceeds its embedded " +
                            std::to_string(lengthAd) + " bytes");
            node->bDataReadable = false;
            return true;
        }
        node->bEmbedded = true;
        if (node->nSize)
            node->extents.Append({uint64_t(ads - r.m_pData), node->nSize, false});
        return true;
    }
    ReadAllocation(ads, lengthAd, form, node->nSize, node, feWhere);
    return true;
}

void CUdfReading::ReadAllocation(const uint8_t* ads, uint32_t length, uint16_t form, uint64_t size, ImageNode* node,
                                 const std::function<CString()>& where)
{
    if (form != ICB_AD_SHORT && form != ICB_AD_LONG) {
        r.ProblemAt(HIER_UDF, where,
                  form == ICB_AD_EXTENDED ? "extended allocation descriptors (not read)"
                                          : "an unknown allocation descriptor form " + std::to_string(form));
        node->bDataReadable = false;
        return;
    }
    const uint32_t adSize = form == ICB_AD_SHORT ? UDF_SHORT_AD_SIZE : UDF_LONG_AD_SIZE;
    uint64_t total = 0;
    int continuations = 0;
    while (length >= adSize) {
        const uint32_t raw = GetLE32(ads + LAD_EXTENT_LENGTH);
        const uint32_t extentLength = raw & EXTENT_LENGTH_MASK;
        const uint32_t type = raw >> 30;
        const uint32_t block = GetLE32(ads + LAD_LOGICAL_BLOCK_NUMBER);
        if (form == ICB_AD_LONG && GetLE16(ads + LAD_PARTITION_REFERENCE_NUMBER) != 0) {
            r.ProblemAt(HIER_UDF, where, "an allocation descriptor names partition reference " +
                                           std::to_string(GetLE16(ads + LAD_PARTITION_REFERENCE_NUMBER)));
            node->bDataReadable = false;
            return;
        }
        if (extentLength == 0)
            break;
        if (type == EXTENT_TYPE_NEXT) {
            // The descriptors go on in an allocation extent descriptor.
            const std::function<CString()> aedWhere = [&where, block] {
                return where() + ", allocation extent at block " + std::to_string(block);
            };
            if (++continuations > MAX_ALLOCATION_EXTENTS || m_nAllocationExtents++ > r.m_nSize / SECTOR ||
                !BlockInPartition(block, SECTOR)) {
                r.ProblemAt(HIER_UDF, aedWhere, "lies outside the partition or continues too often");
                node->bDataReadable = false;
                return;
            }
            const uint8_t* aed = r.m_pData + (uint64_t(m_nPartitionStart) + block) * SECTOR;
            r.AddMeta((uint64_t(m_nPartitionStart) + block) * SECTOR, SECTOR, "UDF allocation extent descriptor");
            const uint32_t aedLength = GetLE32(aed + AED_LENGTH_OF_ALLOCATION_DESCRIPTORS);
            if (aedLength > SECTOR - AED_FIXED_LENGTH ||
                !CheckTag(aed, AED_FIXED_LENGTH + aedLength, UDF_TAG_ALLOCATION_EXTENT, block, aedWhere)) {
                node->bDataReadable = false;
                return;
            }
            ads = aed + AED_FIXED_LENGTH;
            length = aedLength;
            continue;
        }
        ads += adSize;
        length -= adSize;
        const uint64_t take = std::min<uint64_t>(extentLength, size - std::min(size, total));
        total += extentLength;
        if (take == 0)
            continue;
        if (type != EXTENT_TYPE_RECORDED) {
            node->extents.Append({0, take, true});
            continue;
        }
        if (!BlockInPartition(block, extentLength)) {
            r.ProblemAt(HIER_UDF, where,
                      "an extent (block " + std::to_string(block) + ", " + std::to_string(extentLength) +
                          " bytes) lies outside the partition");
            node->bDataReadable = false;
            continue;
        }
        node->extents.Append({(uint64_t(m_nPartitionStart) + block) * SECTOR, take, false});
    }
    if (total < size) {
        r.ProblemAt(HIER_UDF, where,
                  "its allocation descriptors hold " + std::to_string(total) + " bytes, its information length is " +
                      std::to_string(size));
        node->bDataReadable = false;
    }
}

// Reads a folder's File Identifier Descriptors and adds its children. The
// stream is walked where its extents lie, one descriptor copied at a time
// (an unrecorded stream reads as zeros, and ends at its first descriptor).
void CUdfReading::ReadFolder(int32_t index)
{
    auto path = [this, index] { return r.PathOf(m_h, index); };
    // What is needed of the folder's node (nodes grow below).
    const ImageNode& node = m_h.nodes[size_t(index)];
    if (!node.bDataReadable)
        return;
    const ImageExtentList extents = node.extents;
    const bool embedded = node.bEmbedded;
    const uint32_t entrySector = node.nIdentity;
    const int32_t parentIndex = node.nParent >= 0 ? node.nParent : 0;
    const int32_t depth = node.nDepth;
    if (!r.TakeFolderBytes(node.nSize)) {
        r.ProblemAt(HIER_UDF, path, "more folder bytes than the image can hold; the rest is not read");
        return;
    }
    // The stream's pieces, by their first byte in the stream.
    std::vector<uint64_t> starts;
    uint64_t streamSize = 0, recorded = 0;
    for (const ImageExtent& e : extents) {
        if (!embedded && !e.bZeros) {
            if (!r.ClaimFolderBytes(e.nOffset, e.nLength)) {
                r.ProblemAt(HIER_UDF, path,
                            "its stream (sector " + std::to_string(e.nOffset / SECTOR) +
                                ") overlaps a folder read before; it is not read");
                return;
            }
            r.AddMeta(e.nOffset, e.nLength, "UDF directory stream");
        }
        starts.push_back(streamSize);
        streamSize += e.nLength;
        if (!e.bZeros)
            recorded += e.nLength;
    }
    // As many children as descriptors of the shortest length fit in the
    // bytes recorded (zeros end the stream).
    m_h.nodes[size_t(index)].children.Reserve(size_t(recorded / UDF_FID_FIXED_LENGTH));
    auto pieceAt = [&](uint64_t at) { return size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1; };
    auto copy = [&](uint64_t at, uint64_t count, uint8_t* out) {
        for (size_t i = pieceAt(at); count > 0; ++i) {
            const ImageExtent& e = extents[i];
            const uint64_t in = at - starts[i];
            const uint64_t take = std::min(count, e.nLength - in);
            if (e.bZeros)
                std::memset(out, 0, size_t(take));
            else
                std::memcpy(out, r.m_pData + e.nOffset + in, size_t(take));
            out += take;
            at += take;
            count -= take;
        }
    };
    auto blockOf = [&](uint64_t at) -> uint32_t {
        if (embedded)
            return uint32_t(entrySector - m_nPartitionStart);
        const size_t i = pieceAt(at);
        if (extents[i].bZeros)
            return 0;
        return uint32_t((extents[i].nOffset + (at - starts[i])) / SECTOR - m_nPartitionStart);
    };
    std::vector<uint8_t> bytes;  // the descriptor being read
    uint64_t offset = 0;
    while (offset + UDF_FID_FIXED_LENGTH <= streamSize) {
        const uint64_t fidOffset = offset;
        const std::function<CString()> where = [&path, fidOffset] {
            return path() + " (identifier at byte " + std::to_string(fidOffset) + " of its stream)";
        };
        uint8_t head[UDF_FID_FIXED_LENGTH];
        copy(offset, UDF_FID_FIXED_LENGTH, head);
        const uint32_t idLength = head[FID_LENGTH_OF_FILE_IDENTIFIER];
        const uint32_t implLength = GetLE16(head + FID_LENGTH_OF_IMPLEMENTATION_USE);
        const uint64_t fidLength = UdfFidLength(implLength + idLength);
        if (offset + UDF_FID_FIXED_LENGTH + implLength + idLength > streamSize) {
            r.ProblemAt(HIER_UDF, where, "a file identifier descriptor runs past the end of the stream");
            return;
        }
        // The CRC covers the padding as well, as far as the stream holds it.
        const uint64_t available = std::min<uint64_t>(fidLength, streamSize - offset);
        bytes.resize(size_t(available));
        copy(offset, available, bytes.data());
        const uint8_t* fid = bytes.data();
        if (!CheckTag(fid, available, UDF_TAG_FILE_IDENTIFIER, blockOf(offset), where))
            return;
        offset += fidLength;
        const uint8_t characteristics = fid[FID_FILE_CHARACTERISTICS];
        const uint32_t icbBlock = GetLE32(fid + FID_ICB_BLOCK);
        if (characteristics & UDF_FID_DELETED)
            continue;
        if (characteristics & UDF_FID_PARENT) {
            if (m_nPartitionStart + icbBlock != m_h.nodes[size_t(parentIndex)].nIdentity)
                r.ProblemAt(HIER_UDF, where,
                            "the parent's identifier names block " + std::to_string(icbBlock) +
                                ", not the parent folder's File Entry");
            continue;
        }
        ImageNode child;
        std::u16string childName;
        if (!DecodeDString(fid + FID_IMPLEMENTATION_USE + implLength, idLength, &childName) || childName.empty()) {
            r.ProblemAt(HIER_UDF, where, "a file identifier that is no d-string of compression 8 or 16");
            continue;
        }
        child.name = r.m_names.Add(childName);
        const int32_t childIndex = int32_t(m_h.nodes.size());
        // The child's path, before and after it joins the hierarchy.
        const std::function<CString()> childPath = [&] {
            return (index == 0 ? CString() : path()) + "/" + Utf16ToUtf8(childName);
        };
        const bool fidDirectory = (characteristics & UDF_FID_DIRECTORY) != 0;
        const auto known = m_entryNode.find(icbBlock);
        if (known == m_entryNode.end()) {
            const bool read = ReadFileEntry(icbBlock, &child, childPath);
            m_entryNode.emplace(icbBlock, read ? childIndex : -1);
            if (!read)
                continue;
        } else if (known->second < 0) {
            continue;  // said when it was first named
        } else {
            // Named before: the same File Entry, its extents shared.
            const ImageNode& first = m_h.nodes[size_t(known->second)];
            child.bDirectory = first.bDirectory;
            child.bEmbedded = first.bEmbedded;
            child.bDataReadable = first.bDataReadable;
            child.time = first.time;
            child.nSize = first.nSize;
            child.extents = first.extents;
            child.nIdentity = first.nIdentity;
            child.nRecordSector = first.nRecordSector;
        }
        if (child.bDirectory != fidDirectory)
            r.ProblemAt(HIER_UDF, childPath, "its identifier and its File Entry disagree on whether it is a folder");
        child.bHidden = (characteristics & UDF_FID_HIDDEN) != 0;
        child.nParent = index;
        child.nDepth = depth + 1;
        if (child.bDirectory) {
            // Any depth is read (UDF sets no limit): each folder once, its
            // path put into words only for a problem.
            if (!m_visitedFolders.insert(icbBlock).second) {
                r.ProblemAt(HIER_UDF, childPath,
                            "its File Entry (block " + std::to_string(icbBlock) + ") belongs to another folder as well");
                child.bDataReadable = false;
            } else {
                m_pending.push_back(childIndex);
            }
        }
        m_h.nodes.push_back(std::move(child));
        m_h.nodes[size_t(index)].children.push_back(childIndex);
    }
}

}  // namespace

void ReadUdfVolume(CImageReader& reader)
{
    if (!reader.m_bNsr && !reader.m_bBea) {
        // No recognition sequence: read on only when an anchor is there.
        if (!reader.InImage(uint64_t(FIRST_ANCHOR) * SECTOR, SECTOR) ||
            GetLE16(reader.m_pData + uint64_t(FIRST_ANCHOR) * SECTOR + TAG_IDENTIFIER) != UDF_TAG_ANCHOR)
            return;
    }
    CUdfReading reading(reader);
    reading.Run();
}
