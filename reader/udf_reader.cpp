// Reading a UDF volume (ECMA-167 parts 3 and 4, OSTA UDF 1.02 to 2.60): the
// anchors (3/10.2), the main and reserve volume descriptor sequences
// (3/8.4), the partition and logical volume descriptors with type 1
// partition maps and the type 2 maps of sparable, virtual (VAT) and
// metadata partitions (3/10.5, 3/10.6, 3/10.7; OSTA UDF 2.2.8 to 2.2.13),
// the integrity sequence (3/10.10), the file set (4/14.1), File Entries
// and Extended File Entries (4/14.9, 4/14.17) with short, long or embedded
// allocation (4/14.14, 4/14.5), and the streams of File Identifier
// Descriptors (4/14.4). Every descriptor's tag is checked: checksum, CRC,
// location, version and serial number (3/7.2); and the fields the
// standards rule on: anchors in two of three places, the two sequences
// equivalent, domain identifiers, character sets, timestamps, link counts,
// unique ids, the integrity descriptor's counts, permissions, parents.
// What it does not read (other block and sector sizes, the indirect
// entries of ICB strategy 4096, other partition types) it names as not
// read.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "reader/format_readers.h"
#include "reader/image_reader.h"
#include "udf/descriptor_tag.h"
#include "udf/file_entry_descriptor.h"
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

// What breaks a timestamp's rules, "" when nothing: ECMA-167 1/7.3 (the
// ranges of its fields) and OSTA UDF 2.1.4.1 (type 1, local time, with
// the offset from UTC in minutes or -2047 when it is not known).
CString TimestampFault(const uint8_t* p)
{
    const uint16_t typeZone = GetLE16(p + TIMESTAMP_TYPE_AND_TIMEZONE);
    const int year = int16_t(GetLE16(p + TIMESTAMP_YEAR));
    if (std::all_of(p, p + UDF_TIMESTAMP_SIZE, [](uint8_t b) { return b == 0; }))
        return CString();  // not recorded
    if (typeZone >> 12 != 1)
        return "type " + std::to_string(typeZone >> 12) + ", not 1 (local time)";
    int zone = typeZone & 0x0FFF;
    if (zone & 0x0800)
        zone -= 0x1000;
    if (zone != -2047 && (zone < -1440 || zone > 1440))
        return "time zone " + std::to_string(zone) + " minutes (-1440 to 1440, or -2047)";
    if (year < 1 || year > 9999 || p[TIMESTAMP_MONTH] < 1 || p[TIMESTAMP_MONTH] > 12 || p[TIMESTAMP_DAY] < 1 ||
        p[TIMESTAMP_DAY] > 31 || p[TIMESTAMP_HOUR] > 23 || p[TIMESTAMP_MINUTE] > 59 || p[TIMESTAMP_SECOND] > 59 ||
        p[TIMESTAMP_SECOND + 1] > 99 || p[TIMESTAMP_SECOND + 2] > 99 || p[TIMESTAMP_SECOND + 3] > 99)
        return "a field out of its range (" + std::to_string(year) + "-" + std::to_string(p[TIMESTAMP_MONTH]) + "-" +
               std::to_string(p[TIMESTAMP_DAY]) + " " + std::to_string(p[TIMESTAMP_HOUR]) + ":" +
               std::to_string(p[TIMESTAMP_MINUTE]) + ":" + std::to_string(p[TIMESTAMP_SECOND]) + ")";
    return CString();
}

bool AllZero(const uint8_t* begin, const uint8_t* end)
{
    return std::all_of(begin, end, [](uint8_t b) { return b == 0; });
}

// What breaks a d-string's form, "" when nothing: ECMA-167 1/7.2.12 (its
// last byte the length of what is recorded, compression id included, the
// rest zero) and OSTA UDF 2.1.3 (a field of length 0 is all zero; 8 or 16
// bits per character).
CString DStringFault(const uint8_t* p, size_t size)
{
    const size_t length = p[size - 1];
    if (length == 0)
        return AllZero(p, p + size - 1) ? CString() : CString("of length 0, but with bytes recorded");
    if (length > size - 1)
        return "of length " + std::to_string(length) + ", longer than its " + std::to_string(size - 1) + " bytes";
    if (p[0] != 8 && p[0] != 16)
        return "of compression " + std::to_string(p[0]) + " (8 or 16)";
    if (p[0] == 16 && (length - 1) % 2 != 0)
        return "of 16-bit characters in an odd number of bytes";
    if (!AllZero(p + length, p + size - 1))
        return "with bytes after its length that are not zero";
    return CString();
}

// The revisions of OSTA UDF.
bool KnownUdfRevision(uint16_t revision)
{
    static const uint16_t KNOWN[] = {0x0100, 0x0101, 0x0102, 0x0150, 0x0200, 0x0201, 0x0250, 0x0260};
    return std::find(std::begin(KNOWN), std::end(KNOWN), revision) != std::end(KNOWN);
}

// Fields of the File Entry (4/14.9) that OSTA UDF 2.3.6 sets to 0: Record
// Format (Uint8 at 50), Record Display Attributes (Uint8 at 51) and Record
// Length (Uint32 at 52), up to RECORD_END.
namespace fe {
constexpr int RECORD_FORMAT = 50;
constexpr int RECORD_END = 56;
}  // namespace fe

// Fields of the File Set Descriptor (4/14.1) that the shared header does
// not name.
namespace fsd {
constexpr int SYSTEM_STREAM_DIRECTORY_ICB = 464;  // long_ad, reserved before UDF 2.00
constexpr int RESERVED = 480;                   // 32 bytes
constexpr int END = 512;
}  // namespace fsd

// The domain identifier's suffix (OSTA UDF 2.1.5.3): the revision, the
// domain flags (bit 0 hard, bit 1 soft write-protect) and 5 reserved bytes.
constexpr int DOMAIN_FLAGS = REGID_SUFFIX + 2;
constexpr uint8_t DOMAIN_FLAGS_RESERVED = 0xFC;
// The regid's flags (1/7.4.1): bit 0 dirty, bit 1 protected.
constexpr uint8_t REGID_FLAGS_RESERVED = 0xFC;

// Partition access type 2 (3/10.5.7): write-once.
constexpr uint32_t ACCESS_WRITE_ONCE = 2;

// The partition header descriptor (4/14.3), the partition contents use
// of a partition descriptor (3/10.5.6): five short_ads of space sets.
namespace phd {
constexpr int IN_PARTITION_DESCRIPTOR = 56;
constexpr int UNALLOCATED_SPACE_BITMAP = 8;
constexpr int SETS_END = 40;
}  // namespace phd

// The space bitmap descriptor (4/14.12): a bit per block, set when free.
namespace sbd {
constexpr uint16_t TAG = 264;
constexpr int NUMBER_OF_BITS = 16;
constexpr int BITMAP = 24;
}  // namespace sbd

// Fields of the Extended File Entry (4/14.17) where its offsets are not
// the File Entry's: its timestamps and unique id.
namespace efe {
constexpr int ACCESS_TIME = 80;
constexpr int CREATION_TIME = 104;
constexpr int ATTRIBUTE_TIME = 116;
constexpr int UNIQUE_ID = 200;  // Uint64
}  // namespace efe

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
        return "descriptor CRC length " + std::to_string(crcLength) + " runs past the descriptor (" +
               std::to_string(available) + " bytes with its tag)";
    if (UdfCrc(p + UDF_TAG_SIZE, crcLength) != GetLE16(p + TAG_DESCRIPTOR_CRC))
        return "descriptor CRC wrong";
    const uint32_t location = GetLE32(p + TAG_LOCATION);
    if (location != expectedLocation)
        return "tag location " + std::to_string(location) + ", not " + std::to_string(expectedLocation);
    return CString();
}

// Type 2 partition maps (ECMA-167 3/10.7.3; their UDF forms, OSTA UDF
// 2.2.8 to 2.2.10): the fields this reader uses.
namespace map2 {
constexpr int TYPE_IDENTIFIER = 4;            // regid: "*UDF Sparable Partition", ...
constexpr int PARTITION_NUMBER = 38;          // Uint16
constexpr uint8_t LENGTH = 64;
// Sparable (2.2.9).
constexpr int PACKET_LENGTH = 40;             // Uint16, blocks
constexpr int NUMBER_OF_SPARING_TABLES = 42;  // Uint8
constexpr int SIZE_OF_EACH_SPARING_TABLE = 44;  // Uint32, bytes
constexpr int LOCATIONS_OF_SPARING_TABLES = 48;  // Uint32 each, sectors
// Metadata (2.2.10).
constexpr int METADATA_FILE_LOCATION = 40;    // Uint32, a block of the partition below
constexpr int METADATA_MIRROR_FILE_LOCATION = 44;
}  // namespace map2

// The sparing table (OSTA UDF 2.2.11).
namespace sparing {
constexpr int IDENTIFIER = 16;               // regid "*UDF Sparing Table"
constexpr int REALLOCATION_TABLE_LENGTH = 48;  // Uint16, entries
constexpr int SEQUENCE_NUMBER = 52;          // Uint32
constexpr int MAP_ENTRIES = 56;              // {Uint32 original, Uint32 mapped} each
constexpr uint32_t FIRST_UNUSED = 0xFFFFFFF0;  // originals from here on name no packet
}  // namespace sparing

// The Virtual Allocation Table (OSTA UDF 2.2.11 for 2.00 and later, 2.2.10
// of UDF 1.50 for the older form that ends in a regid).
namespace vat {
constexpr int LENGTH_OF_HEADER = 0;          // Uint16
constexpr int NUMBER_OF_FILES = 136;         // Uint32
constexpr int NUMBER_OF_DIRECTORIES = 140;   // Uint32
constexpr uint32_t MIN_HEADER = 152;
constexpr uint32_t OLD_TRAILER = 36;         // regid "*UDF Virtual Alloc Tbl" and the previous VAT's ICB
constexpr uint32_t UNUSED = 0xFFFFFFFF;
}  // namespace vat

// Extent type 1 (4/14.14.1.1): allocated and not recorded.
constexpr uint32_t EXTENT_TYPE_ALLOCATED = 1;

// The reserved bits of the permissions (4/14.9.5: five bits each for
// others, group and owner).
constexpr uint32_t PERMISSIONS_RESERVED = ~uint32_t(0x7FFF);

// The indirect entry (4/14.7), the second entry of a strategy 4096 ICB.
constexpr uint16_t UDF_TAG_INDIRECT_ENTRY = 259;

// File types of OSTA UDF's own (2.3.5.2).
constexpr uint8_t FILE_TYPE_VAT = 248;
constexpr uint8_t FILE_TYPE_METADATA = 250;
constexpr uint8_t FILE_TYPE_METADATA_MIRROR = 251;

// A regid's identifier (1/7.4: 23 bytes after the flags), up to its first
// zero byte.
std::string RegidIdentifier(const uint8_t* regid)
{
    const char* id = reinterpret_cast<const char*>(regid + 1);
    return std::string(id, strnlen(id, 23));
}

// One partition map of a logical volume descriptor.
struct PartitionMap {
    uint8_t nType = 0;
    uint16_t nPartitionNumber = 0;
    std::string strIdentifier;  // type 2: the partition type identifier
    uint8_t bytes[map2::LENGTH] = {};
};

// A partition descriptor (3/10.5).
struct PartitionDescriptor {
    uint16_t nNumber = 0;
    uint32_t nStart = 0;
    uint32_t nLength = 0;
    uint32_t nAccessType = 0;
    // Its partition header descriptor's space sets (4/14.3).
    uint8_t header[phd::SETS_END] = {};
};

// A partition of the logical volume, by its reference number (the index
// of its map): where each of its blocks lies in the image.
struct Partition {
    enum Kind { PHYSICAL, SPARABLE, VIRTUAL, METADATA } nKind = PHYSICAL;
    uint32_t nStart = 0;   // physical and sparable: the first sector
    uint64_t nBlocks = 0;  // its length in blocks
    // Sparable: the packet's length, and each spared packet (by its first
    // block) at the sector of its replacement.
    uint32_t nPacket = 0;
    std::map<uint32_t, uint32_t> spared;
    // Virtual and metadata: the reference of the partition they lie in.
    int nUnder = -1;
    // Virtual: the block of nUnder of each virtual block.
    std::vector<uint32_t> vat;
    // Metadata: the Metadata File's data, by each piece's first byte in it.
    ImageExtentList data;
    std::vector<uint64_t> starts;
};

// A piece of a folder's stream where the format addresses it: for the tag
// location of each identifier in it.
struct LogicalPiece {
    uint64_t nStreamStart = 0;
    uint32_t nBlock = 0;
};

struct Sequence {
    bool bRead = false;
    bool bPartition = false;
    bool bLogicalVolume = false;
    std::vector<PartitionDescriptor> partitions;
    uint32_t nBlockSize = 0;
    uint8_t fileSet[UDF_LONG_AD_SIZE] = {};
    uint8_t logicalVolumeId[LOGICAL_VOLUME_IDENTIFIER_SIZE] = {};
    uint32_t nIntegrityLength = 0;
    uint32_t nIntegrityLocation = 0;
    std::vector<PartitionMap> maps;
    bool bMapsCut = false;  // the table ends before its maps do
    // Every descriptor read (its sector's bytes), in order: for the checks
    // of their fields and of the two sequences' equivalence.
    std::vector<std::vector<uint8_t>> descriptors;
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
    // The integrity descriptor's fields (3/10.10, OSTA UDF 2.2.6).
    void CheckIntegrityFields(const uint8_t* p, const Sequence& seq, const CString& where);
    // The extended area of the recognition sequence (2/9, 3/9.1).
    void CheckRecognitionSequence();
    // The primary volume and file set descriptors' fields (3/10.1, 4/14.1,
    // OSTA UDF 2.2.2, 2.3.2).
    void CheckPrimaryVolumeFields(const uint8_t* p, const CString& where);
    void CheckFileSetFields(const uint8_t* fsd, const Sequence& seq, const CString& where);
    // The partitions of the logical volume from its maps; false (said why)
    // when they cannot be read.
    bool SetUpPartitions(const Sequence& seq);
    bool ReadSparingTables(const PartitionMap& map, Partition* partition);
    bool ReadVat(Partition* partition);
    bool ReadMetadataFile(const PartitionMap& map, Partition* partition);
    // True when bytes from a block of a partition lie within it.
    bool BlockInPartition(uint16_t reference, uint64_t block, uint64_t bytes) const
    {
        if (reference >= m_partitions.size())
            return false;
        const uint64_t blocks = m_partitions[reference].nBlocks;
        return block <= blocks && bytes <= (blocks - block) * SECTOR;
    }
    // The image sector of a block of a partition; false when it has none.
    bool Locate(uint16_t reference, uint64_t block, uint64_t* sector) const;
    // Appends the image bytes of an extent (its first take bytes) to node;
    // false when the extent does not lie in the partition.
    bool AppendExtent(uint16_t reference, uint32_t block, uint32_t length, uint64_t take, ImageNode* node);
    bool ReadFileEntry(uint16_t reference, uint32_t block, ImageNode* node, const std::function<CString()>& where);
    // pieces: when not null, where the stream's pieces lie in the format's
    // addresses.
    // *blocks: the blocks of its recorded extents.
    void ReadAllocation(const uint8_t* ads, uint32_t length, uint16_t form, uint16_t reference, uint64_t size,
                        ImageNode* node, const std::function<CString()>& where, std::vector<LogicalPiece>* pieces,
                        uint64_t* blocks);
    void ReadFolder(int32_t node);
    // The extent length of a long_ad naming an ICB (4/14.6.2): its entries,
    // one block for strategy 4, two for 4096 (OSTA UDF 2.3.5.1), recorded.
    void CheckIcbLength(uint32_t length, uint64_t entrySector, const std::function<CString()>& where)
    {
        const uint16_t strategy = GetLE16(r.m_pData + entrySector * SECTOR + FE_ICB_STRATEGY_TYPE);
        const uint32_t expected = strategy == 4096 ? 2 * SECTOR : SECTOR;
        if (length != expected)
            r.ProblemAt(HIER_UDF, where,
                        "its ICB's extent length field is " + std::to_string(length) + ", not " +
                            std::to_string(expected) + " (the entries of ICB strategy " + std::to_string(strategy) + ")");
    }
    static uint64_t EntryKey(uint16_t reference, uint32_t block) { return uint64_t(reference) << 32 | block; }
    // The unique id of the (Extended) File Entry at an image sector.
    uint64_t UniqueIdOf(uint64_t sector) const
    {
        const uint8_t* fe = r.m_pData + sector * SECTOR;
        return GetLE64(fe + (GetLE16(fe + TAG_IDENTIFIER) == UDF_TAG_EXTENDED_FILE_ENTRY ? efe::UNIQUE_ID : FE_UNIQUE_ID));
    }

    // The checks of what was read (after the hierarchy): link counts,
    // unique ids, the integrity descriptor's counts, permissions.
    void CheckEntries();
    void CheckDomain(const uint8_t* regid, const CString& where);
    void CheckCharset(const uint8_t* charspec, const CString& where);
    void CheckSequencesEquivalent(const Sequence& main, const Sequence& reserve);

    CImageReader& r;
    // The recognition sequence's NSR descriptor: 2 (NSR02), 3 (NSR03), 0 none.
    uint16_t m_nNsr = 0;
    uint16_t m_nDomainRevision = 0;  // of the logical volume's domain identifier
    unsigned m_nAnchors = 0;         // anchors read at 256, N - 256 and N
    uint32_t m_nVersionFaults = 0, m_nSerialFaults = 0, m_nTimeFaults = 0;
    CString m_strVersionFault, m_strSerialFault, m_strTimeFault;
    bool m_bSerial = false;
    uint16_t m_nSerial = 0;
    // The integrity descriptor's counts and next unique id (when read).
    bool m_bIntegrity = false;
    uint32_t m_nLviFiles = 0, m_nLviFolders = 0;
    uint64_t m_nNextUniqueId = 0;
    bool m_bLviCounts = false;
    uint32_t m_nSystemFiles = 0;  // files of the volume's own in the tree's folders
    // The VAT's counts (its form of 2.00 on).
    bool m_bVatCounts = false;
    uint32_t m_nVatFiles = 0, m_nVatFolders = 0;
    // How many identifiers name each File Entry (by EntryKey), parents'
    // identifiers included.
    std::unordered_map<uint64_t, uint32_t> m_named;
    std::vector<Partition> m_partitions;  // by reference number
    bool m_bVirtual = false;              // a VAT volume (of write-once media)
    ImageHierarchy m_h;
    std::vector<int32_t> m_pending;
    std::set<uint64_t> m_visitedFolders;  // by EntryKey
    // The node first read from each File Entry (by EntryKey), -1 when it
    // could not be read: one read however many identifiers name it, its
    // extents held once by every node of it.
    std::unordered_map<uint64_t, int32_t> m_entryNode;
    // Each folder's stream in the format's addresses, by its File Entry's
    // sector.
    std::unordered_map<uint32_t, std::vector<LogicalPiece>> m_folderPieces;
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
    // Every descriptor of the volume has the version its recognition
    // sequence names (3/7.2.2, 4/7.2.2: 2 with NSR02, 3 with NSR03) and
    // one serial number (3/7.2.5). Each said once, with the first place.
    const uint16_t version = GetLE16(p + TAG_DESCRIPTOR_VERSION);
    if (m_nNsr != 0 && version != m_nNsr && m_nVersionFaults++ == 0)
        m_strVersionFault = where() + ": " + TagName(id) + " of descriptor version " + std::to_string(version);
    const uint16_t serial = GetLE16(p + TAG_SERIAL_NUMBER);
    if (!m_bSerial) {
        m_bSerial = true;
        m_nSerial = serial;
    } else if (serial != m_nSerial && m_nSerialFaults++ == 0) {
        m_strSerialFault = where() + ": " + TagName(id) + " of tag serial number " + std::to_string(serial);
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
    // An anchor at sector 256 of another sector size: an image of other
    // media, not read.
    for (uint64_t size : {512, 1024, 4096}) {
        const uint64_t at = FIRST_ANCHOR * size;
        if ((first && GetLE16(first + TAG_IDENTIFIER) == UDF_TAG_ANCHOR) || !r.InImage(at, UDF_ANCHOR_LENGTH) ||
            !TagFault(r.m_pData + at, UDF_ANCHOR_LENGTH, FIRST_ANCHOR).empty() ||
            GetLE16(r.m_pData + at + TAG_IDENTIFIER) != UDF_TAG_ANCHOR)
            continue;
        r.Unsupported(HIER_UDF, CString(),
                      "sectors of " + std::to_string(size) + " bytes (the anchor lies at byte " + std::to_string(at) +
                          "; only 2048-byte sectors are read)");
        return nullptr;
    }
    if (!first) {
        r.Problem(HIER_UDF, CString(), "the image ends before sector 256, where the UDF anchor lies (image truncated)");
    } else if (CheckTag(first, UDF_ANCHOR_LENGTH, UDF_TAG_ANCHOR, FIRST_ANCHOR, "sector 256")) {
        found = first;
        *pSector = FIRST_ANCHOR;
        ++m_nAnchors;
    }
    // N - 256 and N, N the last sector, for an image of any size.
    for (uint64_t sector : {sectors - 1, sectors - 257}) {
        if (sectors < 258 || sector <= FIRST_ANCHOR)
            continue;
        const uint8_t* p = SectorAt(sector);
        if (!p || GetLE16(p + TAG_IDENTIFIER) != UDF_TAG_ANCHOR)
            continue;
        if (!CheckTag(p, UDF_ANCHOR_LENGTH, UDF_TAG_ANCHOR, uint32_t(sector), "sector " + std::to_string(sector)))
            continue;
        r.AddMeta(sector * SECTOR, SECTOR, "UDF anchor");
        ++m_nAnchors;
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
            if (seq->descriptors.size() < MAX_SEQUENCE_SECTORS)
                seq->descriptors.emplace_back(p, p + SECTOR);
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
                PartitionDescriptor pd;
                pd.nNumber = GetLE16(p + PD_PARTITION_NUMBER);
                pd.nStart = GetLE32(p + PD_PARTITION_STARTING_LOCATION);
                pd.nLength = GetLE32(p + PD_PARTITION_LENGTH);
                pd.nAccessType = GetLE32(p + PD_ACCESS_TYPE);
                std::copy(p + phd::IN_PARTITION_DESCRIPTOR, p + phd::IN_PARTITION_DESCRIPTOR + phd::SETS_END, pd.header);
                // A later descriptor of the same number replaces the
                // earlier one (3/8.4.3).
                auto same = std::find_if(seq->partitions.begin(), seq->partitions.end(),
                                         [&pd](const PartitionDescriptor& o) { return o.nNumber == pd.nNumber; });
                if (same != seq->partitions.end())
                    *same = pd;
                else if (seq->partitions.size() < 16)
                    seq->partitions.push_back(pd);
            } else if (id == UDF_TAG_LOGICAL_VOLUME) {
                seq->bLogicalVolume = true;
                seq->nBlockSize = GetLE32(p + LVD_LOGICAL_BLOCK_SIZE);
                std::copy(p + LVD_LOGICAL_VOLUME_IDENTIFIER,
                          p + LVD_LOGICAL_VOLUME_IDENTIFIER + LOGICAL_VOLUME_IDENTIFIER_SIZE, seq->logicalVolumeId);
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
                    if (mapLength < 2 || LVD_PARTITION_MAPS + offset + mapLength > SECTOR || offset + mapLength > tableLength)
                        break;
                    PartitionMap entry;
                    entry.nType = map[PM_TYPE];
                    if (entry.nType == PARTITION_MAP_TYPE_1 && mapLength == PARTITION_MAP_TYPE_1_LENGTH) {
                        entry.nPartitionNumber = GetLE16(map + PM_PARTITION_NUMBER);
                    } else if (entry.nType == 2 && mapLength == map2::LENGTH) {
                        entry.nPartitionNumber = GetLE16(map + map2::PARTITION_NUMBER);
                        entry.strIdentifier = RegidIdentifier(map + map2::TYPE_IDENTIFIER);
                        std::copy(map, map + map2::LENGTH, entry.bytes);
                    }
                    seq->maps.push_back(entry);
                    offset += mapLength;
                }
                seq->bMapsCut = seq->maps.size() != count;
            }
        }
        if (!terminated && nextLength == 0 && length / SECTOR <= MAX_SEQUENCE_SECTORS && length >= SECTOR)
            r.Problem(HIER_UDF, CString(which) + " volume descriptor sequence, sector " + std::to_string(location),
                      "its extent ends without a terminating descriptor or an unrecorded sector (3/8.4.2)");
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
            if (id == UDF_TAG_TERMINATING) {
                // Its body is reserved (3/10.9).
                if (CheckTag(p, SECTOR, UDF_TAG_TERMINATING, uint32_t(sector), where) &&
                    !AllZero(p + UDF_TAG_SIZE, p + UDF_TERMINATING_LENGTH))
                    r.Problem(HIER_UDF, where, "the terminating descriptor's reserved bytes are not zero (3/10.9)");
                break;
            }
            if (id == 0 && i > 0)
                break;
            const uint32_t partitions = GetLE32(p + LVID_NUMBER_OF_PARTITIONS);
            const uint32_t implUse = GetLE32(p + LVID_LENGTH_OF_IMPLEMENTATION_USE);
            const uint64_t size = LvidImplementationUse(partitions) + implUse;
            if (!CheckTag(p, std::min<uint64_t>(size, SECTOR), UDF_TAG_LOGICAL_VOLUME_INTEGRITY, uint32_t(sector),
                          where))
                return;
            CheckIntegrityFields(p, seq, where);
            found = true;
            lastType = GetLE32(p + LVID_INTEGRITY_TYPE);
            m_bIntegrity = true;
            m_nNextUniqueId = GetLE64(p + LVID_UNIQUE_ID);
            const uint64_t use = LvidImplementationUse(partitions);
            m_bLviCounts = implUse >= LVIU_NUMBER_OF_DIRECTORIES + 4 && use + LVIU_NUMBER_OF_DIRECTORIES + 4 <= SECTOR;
            if (m_bLviCounts) {
                m_nLviFiles = GetLE32(p + use + LVIU_NUMBER_OF_FILES);
                m_nLviFolders = GetLE32(p + use + LVIU_NUMBER_OF_DIRECTORIES);
            }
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
    else if (lastType != INTEGRITY_TYPE_CLOSE && !m_bVirtual)  // a VAT volume keeps it open: its VAT says the rest
        r.Problem(HIER_UDF, "sector " + std::to_string(seq.nIntegrityLocation),
                  "the logical volume integrity descriptor is open (the volume was not closed)");
}

void CUdfReading::CheckIntegrityFields(const uint8_t* p, const Sequence& seq, const CString& where)
{
    const CString fault = TimestampFault(p + LVID_RECORDING_DATE_AND_TIME);
    if (!fault.empty())
        r.Problem(HIER_UDF, where, "its recording time: " + fault);
    const uint32_t type = GetLE32(p + LVID_INTEGRITY_TYPE);
    if (type != INTEGRITY_TYPE_OPEN && type != INTEGRITY_TYPE_CLOSE)
        r.Problem(HIER_UDF, where, "integrity type " + std::to_string(type) + " (0 open or 1 close, 3/10.10.3)");
    const uint32_t partitions = GetLE32(p + LVID_NUMBER_OF_PARTITIONS);
    const uint32_t implUse = GetLE32(p + LVID_LENGTH_OF_IMPLEMENTATION_USE);
    // One entry of each table per partition of the logical volume, one for
    // each map (3/10.10.5).
    if (partitions != seq.maps.size()) {
        r.Problem(HIER_UDF, where,
                  "number of partitions " + std::to_string(partitions) + ", the logical volume has " +
                      std::to_string(seq.maps.size()) + " partition maps");
        return;
    }
    if (LvidImplementationUse(partitions) + implUse > SECTOR || implUse < LVIU_LENGTH) {
        r.Problem(HIER_UDF, where,
                  "length of implementation use " + std::to_string(implUse) +
                      (implUse < LVIU_LENGTH ? " (at least 46, OSTA UDF 2.2.6.4)" : ": it runs past the descriptor"));
        return;
    }
    for (uint32_t i = 0; i < partitions; ++i) {
        const uint32_t free = GetLE32(p + LVID_FREE_SPACE_TABLE + 4 * i);
        const uint32_t size = GetLE32(p + LvidSizeTable(partitions) + 4 * i);
        const PartitionMap& map = seq.maps[i];
        const CString which = "partition " + std::to_string(i);
        if (free != 0xFFFFFFFF && size != 0xFFFFFFFF && free > size)
            r.Problem(HIER_UDF, where, which + ": free space " + std::to_string(free) + " blocks, more than its size " +
                                           std::to_string(size));
        if (map.nType != PARTITION_MAP_TYPE_1)
            continue;
        for (const PartitionDescriptor& pd : seq.partitions) {
            if (pd.nNumber != map.nPartitionNumber)
                continue;
            // 3/10.10.8: the partition's size; a read-only partition
            // (3/10.5.7) has no space to allocate.
            if (size != pd.nLength)
                r.Problem(HIER_UDF, where, which + ": size table " + std::to_string(size) +
                                               " blocks, its partition descriptor says " + std::to_string(pd.nLength));
            // The free blocks are those of its unallocated space set
            // (3/10.10.7): none when it records no space set; the set bits
            // of its bitmap when that is all it records.
            uint64_t counted = 0;
            bool known = AllZero(pd.header, pd.header + phd::SETS_END);
            const uint32_t bitmapLength = GetLE32(pd.header + phd::UNALLOCATED_SPACE_BITMAP) & EXTENT_LENGTH_MASK;
            const uint32_t bitmapBlock = GetLE32(pd.header + phd::UNALLOCATED_SPACE_BITMAP + 4);
            if (!known && bitmapLength != 0 && AllZero(pd.header, pd.header + phd::UNALLOCATED_SPACE_BITMAP) &&
                AllZero(pd.header + phd::UNALLOCATED_SPACE_BITMAP + UDF_SHORT_AD_SIZE, pd.header + phd::SETS_END) &&
                bitmapBlock < pd.nLength && r.InImage((uint64_t(pd.nStart) + bitmapBlock) * SECTOR, bitmapLength)) {
                const uint8_t* bitmap = r.m_pData + (uint64_t(pd.nStart) + bitmapBlock) * SECTOR;
                const uint32_t bits = GetLE32(bitmap + sbd::NUMBER_OF_BITS);
                if (GetLE16(bitmap + TAG_IDENTIFIER) == sbd::TAG && sbd::BITMAP + (uint64_t(bits) + 7) / 8 <= bitmapLength) {
                    known = true;
                    for (uint32_t b = 0; b < bits; ++b)
                        counted += (bitmap[sbd::BITMAP + b / 8] >> (b % 8)) & 1;
                }
            }
            // A write-once partition's free space is its unrecorded end.
            if (pd.nAccessType == ACCESS_WRITE_ONCE)
                known = false;
            if (known && free != counted)
                r.Problem(HIER_UDF, where, which + ": free space " + std::to_string(free) + " blocks, its unallocated space set holds " +
                                               std::to_string(counted));
        }
    }
    // OSTA UDF 2.2.6.4: the revisions needed to read and the ones written.
    const uint8_t* use = p + LvidImplementationUse(partitions);
    const uint16_t minRead = GetLE16(use + LVIU_MIN_UDF_READ_REVISION);
    const uint16_t minWrite = GetLE16(use + LVIU_MIN_UDF_WRITE_REVISION);
    const uint16_t maxWrite = GetLE16(use + LVIU_MAX_UDF_WRITE_REVISION);
    char text[48];
    std::snprintf(text, sizeof text, "%x.%02x, %x.%02x and %x.%02x", minRead >> 8, minRead & 0xFF, minWrite >> 8,
                  minWrite & 0xFF, maxWrite >> 8, maxWrite & 0xFF);
    if (!KnownUdfRevision(minRead) || !KnownUdfRevision(minWrite) || !KnownUdfRevision(maxWrite) ||
        minRead > maxWrite || minWrite > maxWrite)
        r.Problem(HIER_UDF, where,
                  CString("minimum read, minimum write and maximum write UDF revisions ") + text +
                      " (revisions of OSTA UDF, the minima not above the maximum)");
}

// From sector 16, past the ISO 9660 descriptors: BEA01, the NSR descriptor
// and others, TEA01 (2/9.1); each of structure type 0 and version 1, the
// bytes after the head of BEA01, TEA01 and NSR reserved (2/9.2, 2/9.3,
// 3/9.1).
void CUdfReading::CheckRecognitionSequence()
{
    bool extended = false;
    for (uint64_t sector = 16; sector < 16 + 64; ++sector) {
        const uint8_t* p = SectorAt(sector);
        if (!p)
            break;
        const CString where = "volume recognition sequence, sector " + std::to_string(sector);
        const bool iso = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "CD001", 5) == 0;
        if (iso && !extended)
            continue;
        const bool bea = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "BEA01", 5) == 0;
        const bool tea = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "TEA01", 5) == 0;
        const bool nsr = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "NSR02", 5) == 0 ||
                         std::memcmp(p + VSD_STANDARD_IDENTIFIER, "NSR03", 5) == 0;
        const bool other = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "BOOT2", 5) == 0 ||
                           std::memcmp(p + VSD_STANDARD_IDENTIFIER, "CDW02", 5) == 0;
        if (!extended && !bea) {
            if (nsr)
                r.Problem(HIER_UDF, where, "an NSR descriptor without BEA01 before it (2/9.1)");
            return;
        }
        if (!bea && !tea && !nsr && !other) {
            r.Problem(HIER_UDF, where, "the extended area has no TEA01 at its end (2/9.1)");
            return;
        }
        extended = true;
        if (p[VSD_STRUCTURE_TYPE] != 0 || p[VSD_STRUCTURE_VERSION] != 1)
            r.Problem(HIER_UDF, where,
                      "structure type " + std::to_string(p[VSD_STRUCTURE_TYPE]) + " and version " +
                          std::to_string(p[VSD_STRUCTURE_VERSION]) + " (0 and 1)");
        if ((bea || tea || nsr) && !AllZero(p + VSD_STRUCTURE_DATA, p + SECTOR))
            r.Problem(HIER_UDF, where, "its reserved bytes (from byte 7) are not zero");
        if (tea)
            return;
    }
    if (extended)
        r.Problem(HIER_UDF, CString(), "the extended area of the recognition sequence has no TEA01 at its end (2/9.1)");
}

void CUdfReading::CheckPrimaryVolumeFields(const uint8_t* p, const CString& where)
{
    for (const auto& [at, size, name] : {std::tuple<int, size_t, const char*>{PVD_VOLUME_IDENTIFIER, PVD_VOLUME_IDENTIFIER_SIZE, "volume identifier"},
                                         {PVD_VOLUME_SET_IDENTIFIER, PVD_VOLUME_SET_IDENTIFIER_SIZE, "volume set identifier"}}) {
        const CString fault = DStringFault(p + at, size);
        if (!fault.empty())
            r.Problem(HIER_UDF, where, CString("its ") + name + " is a d-string " + fault);
    }
    const uint16_t sequence = GetLE16(p + PVD_VOLUME_SEQUENCE_NUMBER);
    const uint16_t maxSequence = GetLE16(p + PVD_MAX_VOLUME_SEQUENCE_NUMBER);
    if (sequence < 1 || sequence > maxSequence)
        r.Problem(HIER_UDF, where,
                  "volume sequence number " + std::to_string(sequence) + " of " + std::to_string(maxSequence) +
                      " (from 1 to the maximum, 3/10.1.5)");
    const uint16_t level = GetLE16(p + PVD_INTERCHANGE_LEVEL);
    const uint16_t maxLevel = GetLE16(p + PVD_MAX_INTERCHANGE_LEVEL);
    if (level < 1 || level > maxLevel || maxLevel > 3)
        r.Problem(HIER_UDF, where,
                  "interchange level " + std::to_string(level) + ", maximum " + std::to_string(maxLevel) +
                      " (levels 1 to 3, 3/11)");
    // OSTA UDF 2.2.2.2: CS0 alone.
    if (GetLE32(p + PVD_CHARACTER_SET_LIST) != 1 || GetLE32(p + PVD_MAX_CHARACTER_SET_LIST) != 1)
        r.Problem(HIER_UDF, where, "its character set lists are not CS0 alone (OSTA UDF 2.2.2.2)");
    const CString fault = TimestampFault(p + PVD_RECORDING_DATE_AND_TIME);
    if (!fault.empty())
        r.Problem(HIER_UDF, where, "its recording time: " + fault);
}

void CUdfReading::CheckFileSetFields(const uint8_t* p, const Sequence& seq, const CString& where)
{
    const CString time = TimestampFault(p + FSD_RECORDING_DATE_AND_TIME);
    if (!time.empty())
        r.Problem(HIER_UDF, where, "its recording time: " + time);
    // OSTA UDF 2.3.2: interchange level 3, CS0 alone; one file set, the
    // first descriptor of its sequence numbered 0 (4/14.1.6, 4/14.1.7).
    if (GetLE16(p + FSD_INTERCHANGE_LEVEL) != 3 || GetLE16(p + FSD_MAX_INTERCHANGE_LEVEL) != 3)
        r.Problem(HIER_UDF, where,
                  "interchange level " + std::to_string(GetLE16(p + FSD_INTERCHANGE_LEVEL)) + ", maximum " +
                      std::to_string(GetLE16(p + FSD_MAX_INTERCHANGE_LEVEL)) + " (3 and 3, OSTA UDF 2.3.2.1)");
    if (GetLE32(p + FSD_CHARACTER_SET_LIST) != 1 || GetLE32(p + FSD_MAX_CHARACTER_SET_LIST) != 1)
        r.Problem(HIER_UDF, where, "its character set lists are not CS0 alone (OSTA UDF 2.3.2.2)");
    if (GetLE32(p + FSD_FILE_SET_NUMBER) != 0 || GetLE32(p + FSD_FILE_SET_DESCRIPTOR_NUMBER) != 0)
        r.Problem(HIER_UDF, where,
                  "file set number " + std::to_string(GetLE32(p + FSD_FILE_SET_NUMBER)) + " and descriptor number " +
                      std::to_string(GetLE32(p + FSD_FILE_SET_DESCRIPTOR_NUMBER)) + " (0 and 0)");
    for (const auto& [at, size, name] :
         {std::tuple<int, size_t, const char*>{FSD_LOGICAL_VOLUME_IDENTIFIER, LOGICAL_VOLUME_IDENTIFIER_SIZE, "logical volume identifier"},
          {FSD_FILE_SET_IDENTIFIER, FSD_FILE_SET_IDENTIFIER_SIZE, "file set identifier"},
          {FSD_COPYRIGHT_FILE_IDENTIFIER, 32, "copyright file identifier"},
          {FSD_ABSTRACT_FILE_IDENTIFIER, 32, "abstract file identifier"}}) {
        const CString fault = DStringFault(p + at, size);
        if (!fault.empty())
            r.Problem(HIER_UDF, where, CString("its ") + name + " is a d-string " + fault);
    }
    // The logical volume it lies in (4/14.1.10), as its descriptor names it.
    if (!std::equal(p + FSD_LOGICAL_VOLUME_IDENTIFIER, p + FSD_LOGICAL_VOLUME_IDENTIFIER + LOGICAL_VOLUME_IDENTIFIER_SIZE,
                    seq.logicalVolumeId))
        r.Problem(HIER_UDF, where, "its logical volume identifier is not the logical volume descriptor's");
    // OSTA UDF 2.3.10.1: a live ICB is not erased; the other flags are
    // reserved.
    if (GetLE16(p + FSD_ROOT_DIRECTORY_ICB + LAD_ADIMPUSE_FLAGS) != 0)
        r.Problem(HIER_UDF, where, "the root directory ICB's flags mark it erased or set reserved bits (OSTA UDF 2.3.10.1)");
    // A further extent of file set descriptors is not read; no length, no
    // location (4/14.14.2).
    const uint32_t nextLength = GetLE32(p + FSD_NEXT_EXTENT + LAD_EXTENT_LENGTH) & EXTENT_LENGTH_MASK;
    if (nextLength != 0)
        r.Unsupported(HIER_UDF, where, "a next extent of file set descriptors (not read)");
    else if (!AllZero(p + FSD_NEXT_EXTENT, p + FSD_NEXT_EXTENT + UDF_LONG_AD_SIZE))
        r.Problem(HIER_UDF, where, "its next extent has no length but other bytes recorded");
    // Reserved before UDF 2.00; from then on a system stream directory,
    // which is not read.
    // The volume's own streams, which no reader shows among the files: its
    // ICB one block of a partition.
    const uint8_t* stream = p + fsd::SYSTEM_STREAM_DIRECTORY_ICB;
    if (!AllZero(stream, stream + UDF_LONG_AD_SIZE) &&
        (m_nDomainRevision < 0x0200 || GetLE32(stream + LAD_EXTENT_LENGTH) != SECTOR ||
         !BlockInPartition(GetLE16(stream + LAD_PARTITION_REFERENCE_NUMBER), GetLE32(stream + LAD_LOGICAL_BLOCK_NUMBER), SECTOR)))
        r.Problem(HIER_UDF, where, "its system stream directory ICB field holds bytes where none belong or names no block");
    if (!AllZero(p + fsd::RESERVED, p + fsd::END))
        r.Problem(HIER_UDF, where, "its reserved bytes (480 to 511) are not zero");
}

// Each map names a partition descriptor by its number; a type 2 map is a
// sparable, virtual or metadata partition over the physical one of the
// same number.
bool CUdfReading::SetUpPartitions(const Sequence& seq)
{
    for (const PartitionMap& map : seq.maps) {
        if (map.nType == PARTITION_MAP_TYPE_1 || map.nType == 2)
            continue;
        r.Problem(HIER_UDF, CString(), "a partition map of type " + std::to_string(map.nType) + " (ECMA-167 knows 1 and 2)");
        return false;
    }
    if (seq.maps.empty()) {
        r.Problem(HIER_UDF, CString(), "the logical volume has no partition map");
        return false;
    }
    auto descriptor = [&seq](uint16_t number) -> const PartitionDescriptor* {
        for (const PartitionDescriptor& pd : seq.partitions)
            if (pd.nNumber == number)
                return &pd;
        return nullptr;
    };
    m_partitions.assign(seq.maps.size(), Partition());
    // The physical and sparable partitions first: the others lie in them.
    for (size_t i = 0; i < seq.maps.size(); ++i) {
        const PartitionMap& map = seq.maps[i];
        Partition& part = m_partitions[i];
        const bool sparable = map.nType == 2 && map.strIdentifier == "*UDF Sparable Partition";
        if (map.nType == 2 && !sparable)
            continue;
        const PartitionDescriptor* pd = descriptor(map.nPartitionNumber);
        if (!pd) {
            r.Problem(HIER_UDF, CString(), "partition map " + std::to_string(i) + " names partition " +
                                               std::to_string(map.nPartitionNumber) +
                                               ", which no partition descriptor describes");
            return false;
        }
        part.nKind = sparable ? Partition::SPARABLE : Partition::PHYSICAL;
        part.nStart = pd->nStart;
        part.nBlocks = pd->nLength;
        if (!r.InImage(uint64_t(pd->nStart) * SECTOR, uint64_t(pd->nLength) * SECTOR)) {
            r.Problem(HIER_UDF, CString(),
                      "the image is truncated: the partition (sectors " + std::to_string(pd->nStart) + " to " +
                          std::to_string(uint64_t(pd->nStart) + pd->nLength - 1) + ") ends past the image's " +
                          std::to_string(r.m_nSize / SECTOR) + " sectors");
            // Read what lies within the image.
            const uint64_t sectors = r.m_nSize / SECTOR;
            part.nBlocks = pd->nStart < sectors ? sectors - pd->nStart : 0;
        }
        if (sparable && !ReadSparingTables(map, &part))
            return false;
    }
    for (size_t i = 0; i < seq.maps.size(); ++i) {
        const PartitionMap& map = seq.maps[i];
        if (map.nType != 2 || map.strIdentifier == "*UDF Sparable Partition")
            continue;
        const bool isVirtual = map.strIdentifier == "*UDF Virtual Partition";
        if (!isVirtual && map.strIdentifier != "*UDF Metadata Partition") {
            r.Unsupported(HIER_UDF, CString(), "a type 2 partition map \"" + map.strIdentifier + "\"");
            return false;
        }
        Partition& part = m_partitions[i];
        for (size_t j = 0; j < seq.maps.size(); ++j)
            if (j != i && m_partitions[j].nKind <= Partition::SPARABLE && seq.maps[j].nPartitionNumber == map.nPartitionNumber &&
                (seq.maps[j].nType == PARTITION_MAP_TYPE_1 || seq.maps[j].strIdentifier == "*UDF Sparable Partition"))
                part.nUnder = int(j);
        if (part.nUnder < 0) {
            r.Problem(HIER_UDF, CString(), "the " + map.strIdentifier.substr(5) + " map names partition " +
                                               std::to_string(map.nPartitionNumber) + ", which no type 1 map has");
            return false;
        }
        part.nKind = isVirtual ? Partition::VIRTUAL : Partition::METADATA;
        m_bVirtual = m_bVirtual || isVirtual;
        if (isVirtual ? !ReadVat(&part) : !ReadMetadataFile(map, &part))
            return false;
    }
    return true;
}

// The sparing tables (OSTA UDF 2.2.11) of a sparable partition: the one
// of the highest sequence number among those that read is used.
bool CUdfReading::ReadSparingTables(const PartitionMap& map, Partition* part)
{
    part->nPacket = GetLE16(map.bytes + map2::PACKET_LENGTH);
    if (part->nPacket == 0) {
        r.Problem(HIER_UDF, CString(), "the sparable partition map has a packet length of 0");
        return false;
    }
    const unsigned tables = std::min<unsigned>(map.bytes[map2::NUMBER_OF_SPARING_TABLES], 4);
    const uint32_t size = GetLE32(map.bytes + map2::SIZE_OF_EACH_SPARING_TABLE);
    const uint8_t* best = nullptr;
    uint32_t bestSequence = 0;
    for (unsigned t = 0; t < tables; ++t) {
        const uint32_t sector = GetLE32(map.bytes + map2::LOCATIONS_OF_SPARING_TABLES + 4 * t);
        const CString where = "sparing table, sector " + std::to_string(sector);
        const uint8_t* p = SectorAt(sector);
        if (!p || !r.InImage(uint64_t(sector) * SECTOR, size)) {
            r.Problem(HIER_UDF, where, "lies outside the image");
            continue;
        }
        r.AddMeta(uint64_t(sector) * SECTOR, (uint64_t(size) + SECTOR - 1) / SECTOR * SECTOR, "UDF sparing table");
        if (!CheckTag(p, size, 0, sector, where))
            continue;
        if (RegidIdentifier(p + sparing::IDENTIFIER) != "*UDF Sparing Table") {
            r.Problem(HIER_UDF, where, "its identifier is not \"*UDF Sparing Table\"");
            continue;
        }
        const uint32_t sequence = GetLE32(p + sparing::SEQUENCE_NUMBER);
        if (!best || sequence > bestSequence) {
            best = p;
            bestSequence = sequence;
        }
    }
    if (!best) {
        r.Problem(HIER_UDF, CString(), "no sparing table of the sparable partition can be read");
        return false;
    }
    const uint32_t entries =
        std::min<uint32_t>(GetLE16(best + sparing::REALLOCATION_TABLE_LENGTH), (size - std::min<uint32_t>(size, sparing::MAP_ENTRIES)) / 8);
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t original = GetLE32(best + sparing::MAP_ENTRIES + 8 * e);
        const uint32_t mapped = GetLE32(best + sparing::MAP_ENTRIES + 8 * e + 4);
        if (original < sparing::FIRST_UNUSED)
            part->spared[original] = mapped;
    }
    return true;
}

// The VAT of a virtual partition: the file whose (Extended) File Entry is
// the last sector recorded in the partition below.
bool CUdfReading::ReadVat(Partition* part)
{
    const Partition& under = m_partitions[size_t(part->nUnder)];
    uint64_t last = std::min<uint64_t>(r.m_nSize / SECTOR, uint64_t(under.nStart) + under.nBlocks);
    while (last > under.nStart) {
        const uint8_t* p = r.m_pData + (last - 1) * SECTOR;
        if (!std::all_of(p, p + SECTOR, [](uint8_t b) { return b == 0; }))
            break;
        --last;
    }
    const CString where = "the Virtual Allocation Table";
    if (last == under.nStart) {
        r.Problem(HIER_UDF, where, "not found: the partition records no sector");
        return false;
    }
    const uint32_t block = uint32_t(last - 1 - under.nStart);
    ImageNode node;
    if (!ReadFileEntry(uint16_t(part->nUnder), block, &node, [&where] { return where; }))
        return false;
    const uint8_t type = r.m_pData[(last - 1) * SECTOR + FE_ICB_FILE_TYPE];
    std::vector<uint8_t> bytes;
    if (node.nSize > uint64_t(r.m_nSize) || !node.bDataReadable) {
        r.Problem(HIER_UDF, where, "its data cannot be read");
        return false;
    }
    for (const ImageExtent& e : node.extents)
        if (e.bZeros)
            bytes.insert(bytes.end(), size_t(e.nLength), 0);
        else
            bytes.insert(bytes.end(), r.m_pData + e.nOffset, r.m_pData + e.nOffset + e.nLength);
    uint64_t first = 0, end = bytes.size();
    if (type == FILE_TYPE_VAT) {
        const uint32_t header = bytes.size() >= 2 ? GetLE16(bytes.data() + vat::LENGTH_OF_HEADER) : 0;
        if (bytes.size() < vat::MIN_HEADER || header < vat::MIN_HEADER || header > bytes.size()) {
            r.Problem(HIER_UDF, where, "its header is cut off or its length wrong");
            return false;
        }
        first = header;
        m_bVatCounts = true;
        m_nVatFiles = GetLE32(bytes.data() + vat::NUMBER_OF_FILES);
        m_nVatFolders = GetLE32(bytes.data() + vat::NUMBER_OF_DIRECTORIES);
    } else if (type == 0 && bytes.size() >= vat::OLD_TRAILER &&
               RegidIdentifier(bytes.data() + bytes.size() - vat::OLD_TRAILER) == "*UDF Virtual Alloc Tbl") {
        end = bytes.size() - vat::OLD_TRAILER;
    } else {
        r.Problem(HIER_UDF, where + " (sector " + std::to_string(last - 1) + ")",
                  "the last recorded sector of the partition holds no VAT (file type " + std::to_string(type) + ")");
        return false;
    }
    for (uint64_t at = first; at + 4 <= end; at += 4)
        part->vat.push_back(GetLE32(bytes.data() + at));
    part->nBlocks = part->vat.size();
    return true;
}

// The Metadata File (OSTA UDF 2.2.13) of a metadata partition, in the
// partition below; its Mirror File stands in when it cannot be read, and
// must hold the same bytes.
bool CUdfReading::ReadMetadataFile(const PartitionMap& map, Partition* part)
{
    const uint16_t under = uint16_t(part->nUnder);
    ImageNode files[2];
    bool read[2] = {false, false};
    const char* const names[2] = {"the Metadata File", "the Metadata Mirror File"};
    const uint8_t types[2] = {FILE_TYPE_METADATA, FILE_TYPE_METADATA_MIRROR};
    for (int f = 0; f < 2; ++f) {
        const uint32_t block =
            GetLE32(map.bytes + (f == 0 ? map2::METADATA_FILE_LOCATION : map2::METADATA_MIRROR_FILE_LOCATION));
        const CString where = CString(names[f]) + " (block " + std::to_string(block) + ")";
        if (!ReadFileEntry(under, block, &files[f], [&where] { return where; }))
            continue;
        uint64_t sector = 0;
        Locate(under, block, &sector);
        const uint8_t type = r.m_pData[sector * SECTOR + FE_ICB_FILE_TYPE];
        if (type != types[f]) {
            r.Problem(HIER_UDF, where, "file type " + std::to_string(type) + ", not " + std::to_string(types[f]));
            continue;
        }
        if (!files[f].bDataReadable || files[f].bEmbedded) {
            r.Problem(HIER_UDF, where, "its data cannot be read");
            continue;
        }
        read[f] = true;
    }
    if (!read[0] && !read[1]) {
        r.Problem(HIER_UDF, CString(), "neither the Metadata File nor its Mirror File can be read");
        return false;
    }
    const ImageNode& use = read[0] ? files[0] : files[1];
    part->data = use.extents;
    part->nBlocks = use.nSize / SECTOR;
    uint64_t at = 0;
    for (const ImageExtent& e : part->data) {
        part->starts.push_back(at);
        at += e.nLength;
        if (!e.bZeros)
            r.AddMeta(e.nOffset, e.nLength, "UDF metadata partition");
    }
    if (read[0] && read[1]) {
        // Byte for byte the same, however the two are cut into extents.
        const ImageNode& mirror = files[1];
        bool same = mirror.nSize == use.nSize;
        uint64_t position = 0;
        auto a = use.extents.begin(), b = mirror.extents.begin();
        uint64_t inA = 0, inB = 0;
        while (same && a != use.extents.end() && b != mirror.extents.end()) {
            const uint64_t take = std::min(a->nLength - inA, b->nLength - inB);
            if (a->bZeros != b->bZeros ||
                (!a->bZeros && std::memcmp(r.m_pData + a->nOffset + inA, r.m_pData + b->nOffset + inB, size_t(take)) != 0))
                same = false;
            position += take;
            inA += take;
            inB += take;
            if (inA == a->nLength) {
                ++a;
                inA = 0;
            }
            if (inB == b->nLength) {
                ++b;
                inB = 0;
            }
        }
        if (same)
            for (const ImageExtent& e : mirror.extents)
                if (!e.bZeros)
                    r.AddMeta(e.nOffset, e.nLength, "UDF metadata partition (mirror)");
        if (!same)
            r.Problem(HIER_UDF, names[1],
                      "differs from the Metadata File (from about byte " + std::to_string(position) + ")");
    }
    return true;
}

bool CUdfReading::Locate(uint16_t reference, uint64_t block, uint64_t* sector) const
{
    if (reference >= m_partitions.size())
        return false;
    const Partition& part = m_partitions[reference];
    if (block >= part.nBlocks)
        return false;
    switch (part.nKind) {
    case Partition::PHYSICAL:
        *sector = part.nStart + block;
        return true;
    case Partition::SPARABLE: {
        const uint64_t packet = block - block % part.nPacket;
        const auto spared = part.spared.find(uint32_t(packet));
        *sector = spared != part.spared.end() ? spared->second + (block - packet) : part.nStart + block;
        return true;
    }
    case Partition::VIRTUAL:
        return part.vat[size_t(block)] != vat::UNUSED && Locate(uint16_t(part.nUnder), part.vat[size_t(block)], sector);
    case Partition::METADATA: {
        const uint64_t at = block * SECTOR;
        const size_t i = size_t(std::upper_bound(part.starts.begin(), part.starts.end(), at) - part.starts.begin()) - 1;
        const ImageExtent& e = part.data[i];
        if (e.bZeros)
            return false;
        *sector = (e.nOffset + (at - part.starts[i])) / SECTOR;
        return true;
    }
    }
    return false;
}

bool CUdfReading::AppendExtent(uint16_t reference, uint32_t block, uint32_t length, uint64_t take, ImageNode* node)
{
    if (!BlockInPartition(reference, block, length))
        return false;
    const Partition& part = m_partitions[reference];
    if (part.nKind == Partition::PHYSICAL || (part.nKind == Partition::SPARABLE && part.spared.empty())) {
        node->extents.Append({(uint64_t(part.nStart) + block) * SECTOR, take, false});
        return true;
    }
    // Block by block: each may lie elsewhere.
    for (uint64_t done = 0; done < take; done += SECTOR) {
        uint64_t sector = 0;
        if (!Locate(reference, block + done / SECTOR, &sector))
            return false;
        node->extents.Append({sector * SECTOR, std::min<uint64_t>(SECTOR, take - done), false});
    }
    return true;
}

void CUdfReading::CheckEntries()
{
    // The entries in the order of their first node: the lines come out in
    // the hierarchy's order.
    std::vector<std::pair<int32_t, uint64_t>> entries;
    for (const auto& [key, index] : m_entryNode)
        if (index >= 0)
            entries.emplace_back(index, key);
    std::sort(entries.begin(), entries.end());
    uint32_t files = m_nSystemFiles, folders = 0;
    uint64_t highest = 0;
    std::unordered_map<uint64_t, int32_t> byUniqueId;
    for (const auto& [index, key] : entries) {
        const ImageNode& node = m_h.nodes[size_t(index)];
        const uint8_t* fe = r.m_pData + uint64_t(node.nIdentity) * SECTOR;
        auto path = [this, index = index] { return r.PathOf(m_h, index); };
        (node.bDirectory ? folders : files)++;
        const uint32_t named = m_named.count(key) ? m_named.at(key) : 0;
        const uint16_t links = GetLE16(fe + FE_FILE_LINK_COUNT);
        if (links != named)
            r.ProblemAt(HIER_UDF, path,
                        "file link count " + std::to_string(links) + ", but " + std::to_string(named) +
                            " identifiers name its File Entry (4/14.9.6)");
        const uint32_t permissions = GetLE32(fe + FE_PERMISSIONS);
        if (permissions & PERMISSIONS_RESERVED)
            r.ProblemAt(HIER_UDF, path, "its permissions " + std::to_string(permissions) + " set reserved bits (4/14.9.5)");
        const uint64_t id = UniqueIdOf(node.nIdentity);
        highest = std::max(highest, id);
        const auto [other, fresh] = byUniqueId.emplace(id, index);
        if (!fresh)
            r.ProblemAt(HIER_UDF, path,
                        "unique id " + std::to_string(id) + " is also that of " + r.PathOf(m_h, other->second));
    }
    // A VAT volume's integrity descriptor is not brought up to date: the
    // VAT says its counts.
    const CString lvid = "logical volume integrity descriptor";
    if (m_bIntegrity && !m_bVirtual && !entries.empty() && highest >= m_nNextUniqueId)
        r.Problem(HIER_UDF, lvid,
                  "next unique id " + std::to_string(m_nNextUniqueId) + ", not above the highest of the File Entries, " +
                      std::to_string(highest));
    const bool counts = m_bVirtual ? m_bVatCounts : m_bLviCounts;
    const uint32_t wantFiles = m_bVirtual ? m_nVatFiles : m_nLviFiles;
    const uint32_t wantFolders = m_bVirtual ? m_nVatFolders : m_nLviFolders;
    const CString source = m_bVirtual ? "the VAT" : lvid;
    if (counts && wantFiles != files)
        r.Problem(HIER_UDF, source,
                  "number of files " + std::to_string(wantFiles) + ", the hierarchy holds " + std::to_string(files));
    if (counts && wantFolders != folders)
        r.Problem(HIER_UDF, source,
                  "number of directories " + std::to_string(wantFolders) + ", the hierarchy holds " +
                      std::to_string(folders));
}

// A domain identifier (OSTA UDF 2.1.5.2): "*OSTA UDF Compliant" and a
// revision of the standard that agrees with the recognition sequence.
void CUdfReading::CheckDomain(const uint8_t* regid, const CString& where)
{
    const std::string identifier = RegidIdentifier(regid);
    if (identifier != "*OSTA UDF Compliant") {
        r.Problem(HIER_UDF, where, "domain identifier \"" + identifier + "\", not \"*OSTA UDF Compliant\"");
        return;
    }
    // The identifier padded with zeros, the reserved bits and bytes zero
    // (1/7.4, OSTA UDF 2.1.5.3).
    if (!AllZero(regid + REGID_IDENTIFIER + identifier.size(), regid + REGID_SUFFIX) ||
        (regid[REGID_FLAGS] & REGID_FLAGS_RESERVED) || (regid[DOMAIN_FLAGS] & DOMAIN_FLAGS_RESERVED) ||
        !AllZero(regid + DOMAIN_FLAGS + 1, regid + UDF_REGID_SIZE))
        r.Problem(HIER_UDF, where, "its domain identifier has reserved bits or bytes that are not zero");
    const uint16_t revision = GetLE16(regid + REGID_SUFFIX);
    char text[16];
    std::snprintf(text, sizeof text, "%x.%02x", revision >> 8, revision & 0xFF);
    if (!KnownUdfRevision(revision)) {
        r.Problem(HIER_UDF, where, CString("domain revision ") + text + ": no revision of OSTA UDF");
        return;
    }
    // From 2.00 on UDF records ECMA-167's 3rd edition (NSR03).
    const uint16_t nsr = revision >= 0x0200 ? 3 : 2;
    if (m_nNsr != 0 && m_nNsr != nsr)
        r.Problem(HIER_UDF, where,
                  CString("domain revision ") + text + " asks for NSR0" + std::to_string(nsr) +
                      ", the recognition sequence has NSR0" + std::to_string(m_nNsr));
}

// A charspec (1/7.2.1) of OSTA UDF 2.1.2: CS0, "OSTA Compressed Unicode".
void CUdfReading::CheckCharset(const uint8_t* charspec, const CString& where)
{
    static const char NAME[] = "OSTA Compressed Unicode";
    uint8_t expected[UDF_CHARSPEC_SIZE] = {};
    std::memcpy(expected + 1, NAME, sizeof NAME - 1);
    if (std::memcmp(charspec, expected, UDF_CHARSPEC_SIZE) != 0)
        r.Problem(HIER_UDF, where, "is not CS0 \"OSTA Compressed Unicode\" (OSTA UDF 2.1.2)");
}

// The reserve sequence holds the main one's descriptors (3/8.4.2):
// byte for byte after the tag, which differs in its location. The unique
// part of the volume set identifier (its first 16 characters, OSTA UDF
// 2.2.2.5) is left out: genisoimage and pycdlib draw it anew for each
// sequence, and no reader takes the volume from it.
void CUdfReading::CheckSequencesEquivalent(const Sequence& main, const Sequence& reserve)
{
    auto key = [](const std::vector<uint8_t>& d) {
        const uint16_t id = GetLE16(d.data() + TAG_IDENTIFIER);
        return std::make_pair(id, id == UDF_TAG_TERMINATING ? 0u : GetLE32(d.data() + PVD_VDS_NUMBER));
    };
    auto body = [](const std::vector<uint8_t>& d) {
        const size_t length = std::min<size_t>(UDF_TAG_SIZE + GetLE16(d.data() + TAG_DESCRIPTOR_CRC_LENGTH), SECTOR);
        std::vector<uint8_t> bytes(d.begin(), d.begin() + long(length));
        if (GetLE16(d.data() + TAG_IDENTIFIER) == UDF_TAG_PRIMARY_VOLUME && length >= PVD_VOLUME_SET_IDENTIFIER + 1 + 32) {
            const long unique = d[PVD_VOLUME_SET_IDENTIFIER] == 16 ? 32 : 16;  // 16 characters
            std::fill(bytes.begin() + PVD_VOLUME_SET_IDENTIFIER + 1, bytes.begin() + PVD_VOLUME_SET_IDENTIFIER + 1 + unique, 0);
        }
        bytes.erase(bytes.begin(), bytes.begin() + UDF_TAG_SIZE);
        return bytes;
    };
    for (const std::vector<uint8_t>& m : main.descriptors) {
        const uint16_t id = GetLE16(m.data() + TAG_IDENTIFIER);
        if (id == UDF_TAG_VOLUME_DESCRIPTOR_POINTER || id == UDF_TAG_TERMINATING)
            continue;
        const auto same = std::find_if(reserve.descriptors.begin(), reserve.descriptors.end(),
                                       [&](const std::vector<uint8_t>& o) { return key(o) == key(m); });
        const CString where = "reserve volume descriptor sequence";
        if (same == reserve.descriptors.end())
            r.Problem(HIER_UDF, where, CString("lacks the main sequence's ") + TagName(id));
        else if (body(*same) != body(m) || GetLE16(same->data() + TAG_DESCRIPTOR_VERSION) != GetLE16(m.data() + TAG_DESCRIPTOR_VERSION))
            r.Problem(HIER_UDF, where + ", sector " + std::to_string(GetLE32(same->data() + TAG_LOCATION)),
                      CString("its ") + TagName(id) + " differs from the main sequence's");
    }
}

void CUdfReading::Run()
{
    // The recognition sequence's NSR descriptor (ECMA-167 2/9.1, 3/9.1).
    for (uint64_t sector = 16; sector < 16 + 64 && SectorAt(sector); ++sector) {
        const uint8_t* p = SectorAt(sector);
        const bool nsr2 = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "NSR02", 5) == 0;
        const bool nsr3 = std::memcmp(p + VSD_STANDARD_IDENTIFIER, "NSR03", 5) == 0;
        if (!nsr2 && !nsr3)
            continue;
        if (m_nNsr != 0 && m_nNsr != (nsr2 ? 2 : 3))
            r.Problem(HIER_UDF, "sector " + std::to_string(sector), "the recognition sequence holds both NSR02 and NSR03");
        m_nNsr = nsr2 ? 2 : 3;
    }
    CheckRecognitionSequence();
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
        // A block size that other media have (ECMA-167 3/10.6.4: a
        // power of two) is not read; any other is a fault.
        const uint32_t size = seq.nBlockSize;
        const CString what = "logical block size " + std::to_string(size);
        if (size >= 512 && size <= 32768 && (size & (size - 1)) == 0)
            r.Unsupported(HIER_UDF, CString(), what + " (only 2048 is read)");
        else
            r.Problem(HIER_UDF, CString(), what + ": no block size of any medium");
        return;
    }
    if (seq.bMapsCut) {
        r.Problem(HIER_UDF, CString(), "the partition map table ends before its " +
                                           std::to_string(seq.maps.size() + 1) + "th map");
        return;
    }
    if (!SetUpPartitions(seq))
        return;
    // Two of the three places (3/8.4.2.1, OSTA UDF 2.2.3); a VAT volume of
    // a disc left open has the one at 256 alone.
    if (m_nAnchors < 2 && !m_bVirtual)
        r.Problem(HIER_UDF, CString(),
                  "an anchor volume descriptor pointer in only one of sectors 256, N - 256 and N (the last, " +
                      std::to_string(r.m_nSize / SECTOR - 1) + "): two are required");
    if (main.bRead && reserve.bRead)
        CheckSequencesEquivalent(main, reserve);
    for (const std::vector<uint8_t>& d : seq.descriptors) {
        const uint16_t id = GetLE16(d.data() + TAG_IDENTIFIER);
        const CString where = CString(TagName(id)) + " (sector " + std::to_string(GetLE32(d.data() + TAG_LOCATION)) + ")";
        if (id == UDF_TAG_PRIMARY_VOLUME) {
            CheckPrimaryVolumeFields(d.data(), where);
            m_h.recorded = Timestamp(d.data() + PVD_RECORDING_DATE_AND_TIME);
            CheckCharset(d.data() + PVD_DESCRIPTOR_CHARACTER_SET, where + ", descriptor character set");
            CheckCharset(d.data() + PVD_EXPLANATORY_CHARACTER_SET, where + ", explanatory character set");
        } else if (id == UDF_TAG_LOGICAL_VOLUME) {
            CheckCharset(d.data() + LVD_DESCRIPTOR_CHARACTER_SET, where + ", descriptor character set");
            const CString fault = DStringFault(d.data() + LVD_LOGICAL_VOLUME_IDENTIFIER, LOGICAL_VOLUME_IDENTIFIER_SIZE);
            if (!fault.empty())
                r.Problem(HIER_UDF, where, "its logical volume identifier is a d-string " + fault);
            m_nDomainRevision = GetLE16(d.data() + LVD_DOMAIN_IDENTIFIER + REGID_SUFFIX);
            CheckDomain(d.data() + LVD_DOMAIN_IDENTIFIER, where);
        } else if (id == UDF_TAG_IMPLEMENTATION_USE_VOLUME &&
                   RegidIdentifier(d.data() + IUVD_IMPLEMENTATION_IDENTIFIER) == "*UDF LV Info") {
            CheckCharset(d.data() + IUVD_LVI_CHARSET, where + ", LVI character set");
        }
    }
    ReadIntegrity(seq);

    // The file set descriptor.
    const uint16_t fsdPartition = GetLE16(seq.fileSet + LAD_PARTITION_REFERENCE_NUMBER);
    const uint32_t fsdBlock = GetLE32(seq.fileSet + LAD_LOGICAL_BLOCK_NUMBER);
    const CString fsdWhere = "file set descriptor (block " + std::to_string(fsdBlock) + ")";
    uint64_t fsdSector = 0;
    if (!BlockInPartition(fsdPartition, fsdBlock, SECTOR) || !Locate(fsdPartition, fsdBlock, &fsdSector)) {
        r.Problem(HIER_UDF, fsdWhere, "lies outside the partition");
        return;
    }
    const uint8_t* fsd = r.m_pData + fsdSector * SECTOR;
    r.AddMeta(fsdSector * SECTOR, SECTOR, "UDF file set descriptor");
    if (!CheckTag(fsd, UDF_FILE_SET_LENGTH, UDF_TAG_FILE_SET, fsdBlock, fsdWhere))
        return;
    CheckCharset(fsd + FSD_LOGICAL_VOLUME_ID_CHARACTER_SET, fsdWhere + ", logical volume identifier character set");
    CheckCharset(fsd + FSD_FILE_SET_CHARACTER_SET, fsdWhere + ", file set character set");
    CheckDomain(fsd + FSD_DOMAIN_IDENTIFIER, fsdWhere);
    if (GetLE16(fsd + FSD_DOMAIN_IDENTIFIER + REGID_SUFFIX) != m_nDomainRevision)
        r.Problem(HIER_UDF, fsdWhere, "its domain revision differs from the logical volume descriptor's");
    CheckFileSetFields(fsd, seq, fsdWhere);
    // The file set descriptors end in a terminating descriptor or an
    // unrecorded block, when their extent goes on (4/8.3.1).
    const uint32_t fsdExtent = GetLE32(seq.fileSet + LAD_EXTENT_LENGTH) & EXTENT_LENGTH_MASK;
    uint64_t nextSector = 0;
    if (fsdExtent > SECTOR && Locate(fsdPartition, uint64_t(fsdBlock) + 1, &nextSector)) {
        const uint8_t* next = r.m_pData + nextSector * SECTOR;
        const uint16_t nextId = GetLE16(next + TAG_IDENTIFIER);
        if (nextId == UDF_TAG_TERMINATING)
            CheckTag(next, SECTOR, UDF_TAG_TERMINATING, fsdBlock + 1, "the file set's terminating descriptor (block " + std::to_string(fsdBlock + 1) + ")");
        else if (nextId != UDF_TAG_FILE_SET && !std::all_of(next, next + SECTOR, [](uint8_t b) { return b == 0; }))
            r.Problem(HIER_UDF, fsdWhere, "the file set descriptor is followed neither by a terminating descriptor nor by an unrecorded block");
    }
    const uint32_t rootBlock = GetLE32(fsd + FSD_ROOT_ICB_BLOCK);
    const uint16_t rootPartition = GetLE16(fsd + FSD_ROOT_ICB_PARTITION);

    m_h.nKind = HIER_UDF;
    ImageNode root;
    root.bDirectory = true;
    if (!ReadFileEntry(rootPartition, rootBlock, &root, [] { return CString("/"); }))
        return;
    CheckIcbLength(GetLE32(fsd + FSD_ROOT_ICB_LENGTH), root.nIdentity, [&fsdWhere] { return fsdWhere + ", root directory ICB"; });
    if (!root.bDirectory) {
        r.Problem(HIER_UDF, "/", "the root's File Entry is not a directory");
        return;
    }
    m_h.nodes.push_back(std::move(root));
    m_visitedFolders.insert(EntryKey(rootPartition, rootBlock));
    m_entryNode.emplace(EntryKey(rootPartition, rootBlock), 0);
    m_pending.push_back(0);
    while (!m_pending.empty()) {
        const int32_t node = m_pending.back();
        m_pending.pop_back();
        ReadFolder(node);
    }
    CheckEntries();
    if (m_nVersionFaults)
        r.Problem(HIER_UDF, CString(), m_strVersionFault + ", not " + std::to_string(m_nNsr) + " as NSR0" +
                                           std::to_string(m_nNsr) + " asks (" + std::to_string(m_nVersionFaults) +
                                           " descriptors)");
    if (m_nTimeFaults)
        r.Problem(HIER_UDF, CString(), m_strTimeFault + " (" + std::to_string(m_nTimeFaults) + " timestamps)");
    if (m_nSerialFaults)
        r.Problem(HIER_UDF, CString(), m_strSerialFault + ", not " + std::to_string(m_nSerial) +
                                           " as the volume's first descriptor (" + std::to_string(m_nSerialFaults) +
                                           " descriptors)");
    r.m_hierarchies.push_back(std::move(m_h));
}

// Reads the (Extended) File Entry at a partition block into node: type,
// size, date and the data's extents.
bool CUdfReading::ReadFileEntry(uint16_t reference, uint32_t block, ImageNode* node,
                                const std::function<CString()>& where)
{
    const std::function<CString()> feWhere = [&where, block] {
        return where() + " (File Entry, block " + std::to_string(block) + ")";
    };
    uint64_t sector = 0;
    if (reference >= m_partitions.size()) {
        r.ProblemAt(HIER_UDF, feWhere, "names partition reference " + std::to_string(reference) + ", which the volume lacks");
        return false;
    }
    if (!BlockInPartition(reference, block, SECTOR) || !Locate(reference, block, &sector)) {
        r.ProblemAt(HIER_UDF, feWhere, "lies outside the partition");
        return false;
    }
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
    if (strategy == 4096) {
        // OSTA UDF's strategy for write-once media (2.3.5.1, ECMA-167
        // 4/A.6): the entry is the first of two; the second, when recorded,
        // is an indirect entry to a later ICB, which is not followed.
        uint64_t second = 0;
        if (Locate(reference, uint64_t(block) + 1, &second) &&
            GetLE16(r.m_pData + second * SECTOR + TAG_IDENTIFIER) == UDF_TAG_INDIRECT_ENTRY &&
            TagFault(r.m_pData + second * SECTOR, SECTOR, block + 1).empty()) {
            r.Unsupported(HIER_UDF, CString(), "ICB strategy 4096 with indirect entries (later ICBs are not followed)");
            return false;
        }
    } else if (strategy != ICB_STRATEGY_4) {
        r.ProblemAt(HIER_UDF, feWhere, "ICB strategy " + std::to_string(strategy) + " (OSTA UDF allows 4 and 4096)");
        return false;
    }
    if (!AllZero(fe + fe::RECORD_FORMAT, fe + fe::RECORD_END))
        r.ProblemAt(HIER_UDF, feWhere, "its record format, record display attributes or record length is not 0 (OSTA UDF 2.3.6)");
    const uint64_t recordedBlocks = GetLE64(fe + (extended ? EFE_LOGICAL_BLOCKS_RECORDED : FE_LOGICAL_BLOCKS_RECORDED));
    auto checkBlocks = [&](uint64_t blocks) {
        if (recordedBlocks != blocks)
            r.ProblemAt(HIER_UDF, feWhere,
                        "logical blocks recorded " + std::to_string(recordedBlocks) + ", its recorded extents hold " +
                            std::to_string(blocks) + " (4/14.9.11)");
    };
    node->bDirectory = fe[FE_ICB_FILE_TYPE] == UDF_FILE_TYPE_DIRECTORY;
    // A symbolic link's data are its path components (ECMA-167 4/14.16).
    node->bSymlink = fe[FE_ICB_FILE_TYPE] == UDF_FILE_TYPE_SYMLINK;
    node->nSize = GetLE64(fe + FE_INFORMATION_LENGTH);
    node->time = Timestamp(fe + (extended ? EFE_MODIFICATION_TIME : FE_MODIFICATION_TIME));
    const std::pair<int, const char*> stamps[] = {
        {extended ? efe::ACCESS_TIME : FE_ACCESS_TIME, "access"},
        {extended ? EFE_MODIFICATION_TIME : FE_MODIFICATION_TIME, "modification"},
        {extended ? efe::CREATION_TIME : -1, "creation"},
        {extended ? efe::ATTRIBUTE_TIME : FE_ATTRIBUTE_TIME, "attribute"},
    };
    for (const auto& [at, name] : stamps) {
        if (at < 0)
            continue;
        const CString fault = TimestampFault(fe + at);
        if (!fault.empty() && m_nTimeFaults++ == 0)
            m_strTimeFault = feWhere() + ": its " + name + " time: " + fault;
    }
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
        checkBlocks(0);
        if (node->nSize)
            node->extents.Append({uint64_t(ads - r.m_pData), node->nSize, false});
        if (node->bDirectory)
            m_folderPieces[uint32_t(sector)] = {{0, block}};
        return true;
    }
    uint64_t blocks = 0;
    ReadAllocation(ads, lengthAd, form, reference, node->nSize, node, feWhere,
                   node->bDirectory ? &m_folderPieces[uint32_t(sector)] : nullptr, &blocks);
    if (node->bDataReadable)
        checkBlocks(blocks);
    return true;
}

void CUdfReading::ReadAllocation(const uint8_t* ads, uint32_t length, uint16_t form, uint16_t reference,
                                 uint64_t size, ImageNode* node, const std::function<CString()>& where,
                                 std::vector<LogicalPiece>* pieces, uint64_t* blocks)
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
    // The bytes the extents hold, up to the last that is not allocated
    // and unrecorded (such may follow the data, 4/12.1).
    uint64_t covered = 0;
    bool partial = false;  // an extent of part of a block, which only the last may be
    int continuations = 0;
    auto lengthFault = [&](uint32_t bytes) {
        if (bytes % adSize == 0)
            return false;
        r.ProblemAt(HIER_UDF, where,
                    "its allocation descriptors take " + std::to_string(bytes) + " bytes, not a multiple of " +
                        std::to_string(adSize));
        node->bDataReadable = false;
        return true;
    };
    if (lengthFault(length))
        return;
    while (length >= adSize) {
        const uint32_t raw = GetLE32(ads + LAD_EXTENT_LENGTH);
        const uint32_t extentLength = raw & EXTENT_LENGTH_MASK;
        const uint32_t type = raw >> 30;
        const uint32_t block = GetLE32(ads + LAD_LOGICAL_BLOCK_NUMBER);
        // A short descriptor lies in the File Entry's partition.
        const uint16_t partition = form == ICB_AD_LONG ? GetLE16(ads + LAD_PARTITION_REFERENCE_NUMBER) : reference;
        if (partition >= m_partitions.size()) {
            r.ProblemAt(HIER_UDF, where,
                        "an allocation descriptor names partition reference " + std::to_string(partition));
            node->bDataReadable = false;
            return;
        }
        if (extentLength == 0) {
            // The end of the descriptors (4/14.14.1.1); what it records
            // beside still names a block of the partition.
            if (block > m_partitions[partition].nBlocks) {
                r.ProblemAt(HIER_UDF, where,
                            "its closing allocation descriptor names block " + std::to_string(block) +
                                ", past the partition");
                node->bDataReadable = false;
                return;
            }
            break;
        }
        if (type == EXTENT_TYPE_NEXT) {
            // The descriptors go on in an allocation extent descriptor.
            const std::function<CString()> aedWhere = [&where, block] {
                return where() + ", allocation extent at block " + std::to_string(block);
            };
            uint64_t aedSector = 0;
            if (++continuations > MAX_ALLOCATION_EXTENTS || m_nAllocationExtents++ > r.m_nSize / SECTOR ||
                !BlockInPartition(partition, block, SECTOR) || !Locate(partition, block, &aedSector)) {
                r.ProblemAt(HIER_UDF, aedWhere, "lies outside the partition or continues too often");
                node->bDataReadable = false;
                return;
            }
            const uint8_t* aed = r.m_pData + aedSector * SECTOR;
            r.AddMeta(aedSector * SECTOR, SECTOR, "UDF allocation extent descriptor");
            const uint32_t aedLength = GetLE32(aed + AED_LENGTH_OF_ALLOCATION_DESCRIPTORS);
            if (aedLength > SECTOR - AED_FIXED_LENGTH ||
                !CheckTag(aed, AED_FIXED_LENGTH + aedLength, UDF_TAG_ALLOCATION_EXTENT, block, aedWhere) ||
                lengthFault(aedLength)) {
                node->bDataReadable = false;
                return;
            }
            ads = aed + AED_FIXED_LENGTH;
            length = aedLength;
            continue;
        }
        ads += adSize;
        length -= adSize;
        if (partial) {
            r.ProblemAt(HIER_UDF, where, "an extent that is not the last holds part of a block (4/12.1)");
            node->bDataReadable = false;
            return;
        }
        partial = extentLength % SECTOR != 0;
        if (type == EXTENT_TYPE_RECORDED)
            *blocks += (extentLength + SECTOR - 1) / SECTOR;
        const uint64_t take = std::min<uint64_t>(extentLength, size - std::min(size, total));
        if (pieces && take > 0)
            pieces->push_back({total, block});
        total += extentLength;
        if (type != EXTENT_TYPE_ALLOCATED)
            covered = total;
        if (take == 0)
            continue;
        if (type != EXTENT_TYPE_RECORDED) {
            node->extents.Append({0, take, true});
            continue;
        }
        if (!AppendExtent(partition, block, extentLength, take, node)) {
            r.ProblemAt(HIER_UDF, where,
                      "an extent (block " + std::to_string(block) + ", " + std::to_string(extentLength) +
                          " bytes) lies outside the partition");
            node->bDataReadable = false;
            continue;
        }
    }
    if (total < size || covered > size) {
        r.ProblemAt(HIER_UDF, where,
                  "its allocation descriptors hold " + std::to_string(total < size ? total : covered) +
                      " bytes, its information length is " + std::to_string(size));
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
    const std::vector<LogicalPiece>& logical = m_folderPieces[entrySector];
    auto blockOf = [&](uint64_t at) -> uint32_t {
        auto it = std::upper_bound(logical.begin(), logical.end(), at,
                                   [](uint64_t x, const LogicalPiece& p) { return x < p.nStreamStart; });
        if (it == logical.begin())
            return 0;
        --it;
        return embedded ? it->nBlock : uint32_t(it->nBlock + (at - it->nStreamStart) / SECTOR);
    };
    std::vector<uint8_t> bytes;  // the descriptor being read
    uint64_t offset = 0;
    unsigned parents = 0;  // identifiers of the parent folder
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
        const uint16_t icbPartition = GetLE16(fid + FID_ICB_PARTITION);
        // The padding is zero (4/14.4.9).
        if (!AllZero(fid + UDF_FID_FIXED_LENGTH + implLength + idLength, fid + available))
            r.ProblemAt(HIER_UDF, where, "the padding of a file identifier descriptor is not zero (4/14.4.9)");
        if (characteristics & UDF_FID_DELETED)
            continue;
        const uint32_t icbLength = GetLE32(fid + FID_ICB_EXTENT_LENGTH);
        if (GetLE16(fid + FID_ICB_FLAGS) != 0)
            r.ProblemAt(HIER_UDF, where,
                        "its ICB's flags " + std::to_string(GetLE16(fid + FID_ICB_FLAGS)) +
                            " mark a live entry erased or set reserved bits (OSTA UDF 2.3.10.1)");
        ++m_named[EntryKey(icbPartition, icbBlock)];
        if (characteristics & UDF_FID_PARENT) {
            if (++parents == 2)
                r.ProblemAt(HIER_UDF, where, "a second identifier of the parent folder (4/8.6: one)");
            uint64_t parentSector = 0;
            if (!Locate(icbPartition, icbBlock, &parentSector) ||
                parentSector != m_h.nodes[size_t(parentIndex)].nIdentity)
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
        // UDF 1.50's list of the space that cannot be allocated (OSTA UDF
        // 1.50 2.3.13): a hidden file of the root, the volume's and not the
        // user's (counted among the files, not part of the tree).
        if (index == 0 && m_nDomainRevision < 0x0200 && !fidDirectory && (characteristics & UDF_FID_HIDDEN) &&
            child.name == u"Non-Allocatable Space") {
            ++m_nSystemFiles;
            continue;
        }
        const uint64_t key = EntryKey(icbPartition, icbBlock);
        const auto known = m_entryNode.find(key);
        if (known == m_entryNode.end()) {
            const bool read = ReadFileEntry(icbPartition, icbBlock, &child, childPath);
            m_entryNode.emplace(key, read ? childIndex : -1);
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
        CheckIcbLength(icbLength, child.nIdentity, where);
        if (child.bDirectory != fidDirectory)
            r.ProblemAt(HIER_UDF, childPath, "its identifier and its File Entry disagree on whether it is a folder");
        // From 2.00 on the identifier carries the entry's unique id (OSTA
        // UDF 2.3.4.3, 2.3.10.1).
        if (m_nDomainRevision >= 0x0200 &&
            GetLE32(fid + FID_ICB_UNIQUE_ID) != uint32_t(UniqueIdOf(child.nIdentity)))
            r.ProblemAt(HIER_UDF, childPath,
                        "its identifier's unique id " + std::to_string(GetLE32(fid + FID_ICB_UNIQUE_ID)) +
                            " is not its File Entry's, " + std::to_string(uint32_t(UniqueIdOf(child.nIdentity))));
        child.bHidden = (characteristics & UDF_FID_HIDDEN) != 0;
        child.nParent = index;
        if (child.bDirectory) {
            // Any depth is read (UDF sets no limit): each folder once, its
            // path put into words only for a problem.
            if (!m_visitedFolders.insert(key).second) {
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
    if (parents == 0)
        r.ProblemAt(HIER_UDF, path, "its stream has no identifier of the parent folder (4/8.6)");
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

bool UdfModificationTime(const CImageReader& reader, const ImageNode& node, ImageTime* time, uint32_t* microseconds)
{
    if (!reader.InImage(uint64_t(node.nRecordSector) * SECTOR, SECTOR))
        return false;
    const uint8_t* fe = reader.m_pData + uint64_t(node.nRecordSector) * SECTOR;
    const uint16_t id = GetLE16(fe + TAG_IDENTIFIER);
    if (id != UDF_TAG_FILE_ENTRY && id != UDF_TAG_EXTENDED_FILE_ENTRY)
        return false;
    const uint8_t* p = fe + (id == UDF_TAG_EXTENDED_FILE_ENTRY ? EFE_MODIFICATION_TIME : FE_MODIFICATION_TIME);
    if (!TimestampFault(p).empty())
        return false;  // said as a fault of the image
    *time = Timestamp(p);
    *microseconds = p[TIMESTAMP_SECOND + 1] * 10000u + p[TIMESTAMP_SECOND + 2] * 100u + p[TIMESTAMP_SECOND + 3];
    return time->bValid;
}
