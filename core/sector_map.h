// The fixed places of an image's layout and the planned sector map: the
// list of every structure of one image, in emission order, with the sector
// it begins at, the sectors it takes and what fills it. The planner writes
// the map, the writer emits by walking it, the map printer prints it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hierarchy_kind.h"

class CFileEntry;

// A sector, and a UDF logical block.
constexpr uint32_t SECTOR_SIZE = 2048;

// Sectors (or blocks) that bytes take: a part sector counts whole.
constexpr uint64_t SectorsFor(uint64_t bytes)
{
    return (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
}

// --- Fixed places of the layout, in sectors --------------------------------

// ECMA-119 6.2.1: sectors 0 to 15, all zero.
constexpr uint32_t SYSTEM_AREA_SECTORS = 16;
// The ISO 9660 primary volume descriptor, or the UDF recognition sequence
// when there is no ISO 9660.
constexpr uint32_t FIRST_VOLUME_DESCRIPTOR = SYSTEM_AREA_SECTORS;
// BEA01, NSR02, TEA01 (ECMA-167 2/8.3).
constexpr uint32_t RECOGNITION_SEQUENCE_SECTORS = 3;
// The main volume descriptor sequence begins on the first multiple of 16
// after the recognition sequence: sector 32 with or without ISO 9660.
constexpr uint32_t VDS_ALIGNMENT = 16;
constexpr uint32_t MAIN_VDS = 32;
// The extent each anchor records for each sequence (ECMA-167 3/10.2), and
// the descriptors written in it: Primary, Implementation Use, Partition,
// Logical Volume, Unallocated Space, Terminating.
constexpr uint32_t VDS_EXTENT_SECTORS = 16;
constexpr uint32_t VDS_DESCRIPTORS = 6;
// The reserve sequence and the integrity sequence, from the main sequence.
constexpr uint32_t RESERVE_VDS_OFFSET = 16;
constexpr uint32_t INTEGRITY_OFFSET = 32;
// Integrity descriptor and its terminating descriptor.
constexpr uint32_t INTEGRITY_SEQUENCE_SECTORS = 2;
// ECMA-167 3/8.4.2.1: the first anchor.
constexpr uint32_t FIRST_ANCHOR = 256;
// Sector of UDF logical block 0.
constexpr uint32_t PARTITION_START = 257;
// Blocks 0 and 1: the file set descriptor and its terminating descriptor.
constexpr uint32_t FILE_SET_BLOCKS = 2;
// Block 2: the root's File Entry.
constexpr uint32_t ROOT_FILE_ENTRY_SECTOR = PARTITION_START + FILE_SET_BLOCKS;
// A UDF image ends on the next multiple of 16 above its last structure; its
// last sector holds the second anchor.
constexpr uint32_t TAIL_ALIGNMENT = 16;
// The largest structure of fixed size: a volume descriptor sequence. The
// emission buffer holds it as well as the planned structures.
constexpr uint32_t FIXED_STRUCTURE_MAX_SECTORS = VDS_DESCRIPTORS;
// UDF 2.50: the physical partition begins on the first multiple of
// METADATA_ALIGNMENT after the first anchor, and the metadata file and its
// mirror begin and end on multiples of it in the partition (OSTA UDF 2.50
// 2.2.10: the allocation and alignment unit, here one ECC block of a BD,
// 32 sectors). The mirror's Extended File Entry is partition block 0; its
// content (metadata block 0, the file set descriptor) begins at partition
// block METADATA_CONTENT_BLOCK. The metadata file itself follows the file
// data.
constexpr uint32_t METADATA_ALIGNMENT = 32;
constexpr uint32_t METADATA_PARTITION_START = (FIRST_ANCHOR / METADATA_ALIGNMENT + 1) * METADATA_ALIGNMENT;  // 288
constexpr uint32_t METADATA_CONTENT_BLOCK = METADATA_ALIGNMENT;
// Sector numbers are 32-bit fields.
constexpr uint64_t MAX_IMAGE_SECTORS = 0xFFFFFFFFu;

// --- The planned sector map ------------------------------------------------


// What one extent of the map holds, and so which builder fills it.
enum ExtentKind : uint8_t {
    EXTENT_ZERO,                // zero sectors
    EXTENT_PRIMARY_DESCRIPTOR,  // ECMA-119 8.4
    EXTENT_JOLIET_DESCRIPTOR,   // the Joliet supplementary volume descriptor
    EXTENT_SET_TERMINATOR,      // ECMA-119 8.3
    EXTENT_PATH_TABLE_L,        // of the extent's hierarchy
    EXTENT_PATH_TABLE_M,
    EXTENT_DIRECTORY,           // of the extent's hierarchy and node
    EXTENT_RECOGNITION,         // BEA01, NSR02, TEA01
    EXTENT_MAIN_VDS,            // the VDS_DESCRIPTORS descriptors
    EXTENT_RESERVE_VDS,
    EXTENT_INTEGRITY,           // integrity descriptor, terminating descriptor
    EXTENT_ANCHOR,
    EXTENT_FILE_SET,            // file set descriptor, terminating descriptor
    EXTENT_FILE_ENTRY,          // of the node
    EXTENT_IDENTIFIERS,         // the node's file identifier stream
    EXTENT_FILE_DATA,           // the node's bytes
    EXTENT_SUSP_CONTINUATION,   // the continuation areas of the node's records (right after its directory extent)
    // UDF 2.50 (OSTA UDF 2.50 2.2.13): the Extended File Entry of the
    // metadata mirror file at partition block 0, whose content (the file
    // set descriptor, the entries and streams, zeros up to the allocation
    // unit) are the extents after it from block METADATA_CONTENT_BLOCK.
    EXTENT_MIRROR_FILE_ENTRY,
    // After the file data: the Extended File Entry of the metadata file,
    // and the metadata file's content, the same blocks as the mirror's,
    // emitted again from the extents that make up the mirror.
    EXTENT_METADATA_FILE_ENTRY,
    EXTENT_METADATA_FILE,
    EXTENT_KIND_COUNT           // not a kind: how many there are
};

struct SectorExtent {
    uint32_t nFirst;            // first sector
    uint32_t nCount;            // sectors
    ExtentKind kind;
    IsoHierarchyId hierarchy;   // path tables and directory extents
    const CFileEntry* pNode;    // directory extents, File Entries, streams, data
};

// Every sector of the image, once, in order: each extent begins where the
// one before it ends; the first begins at sector 0.
typedef std::vector<SectorExtent> SectorMap;
