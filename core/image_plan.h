// The plain data of one planned image: the kind's structures, the source
// tree and its directory and file lists, each node's placement, the sector
// map and the numbers the descriptors record. The planner (layout/) fills
// it; the structure builders of iso9660/ and udf/ read it; the writer
// (writer/) emits the image by walking its map. Nothing here plans, builds
// or writes.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_entry.h"
#include "core/layout_limits.h"
#include "core/sector_map.h"
#include "platform/framework.h"

enum FileSystemKind {
    FS_JOLIET = 0,      // "Joliet  (CD-ROM)"
    FS_UDF_BRIDGE = 1,  // "UDF Bridge  (DVD-ROM)"
    FS_UDF = 2,         // "UDF"
    FS_UDF250 = 3,      // "UDF 2.50  (BD-ROM)": UDF 2.50 with a metadata partition
};

// Minutes east of UTC of the standard-time zone, read by every date field.
extern int32_t g_nTimeZoneMinutes;

// The UDF unique id of the first folder or file below the root: ids 1 to 15
// are reserved (OSTA UDF 3.2.1.1), the root's is 0.
constexpr uint32_t FIRST_UNIQUE_ID = 16;

// Choices of a build beyond the source and the kind (the command line's
// options); the defaults give the images of the window.
struct ImageOptions {
    // An entry the scan leaves out (other than by the user's exclusions)
    // fails the plan.
    bool bStrict = false;
    // Joliet names of up to JOLIET_LONG_MAX_NAME units instead of
    // JOLIET_MAX_NAME.
    bool bJolietLong = false;
    // A name too long for Joliet gets a shortened, unique Joliet name
    // (keeping its extension); the UDF tree keeps the full name.
    bool bJolietTruncate = false;
};

struct ImagePlan {
    // Reads the standard-time zone into g_nTimeZoneMinutes.
    ImagePlan();
    ImagePlan(const ImagePlan&) = delete;
    ImagePlan& operator=(const ImagePlan&) = delete;

    // Where the map places the first extent of the kind (of the hierarchy,
    // for path tables and directories): the one place a structure's sector
    // is held, which the descriptors that point at it read. 0 when none is
    // planned.
    uint32_t SectorOf(ExtentKind kind, IsoHierarchyId hierarchy = HIERARCHY_ISO) const;
    // The partition block of the same (0 when none is planned).
    uint32_t PartitionBlockOf(ExtentKind kind) const;

    uint64_t GetImageBytes() const { return uint64_t(m_nTotalSectors) * m_nSectorSize; }
    // Bytes of a buffer that holds every extent of the sector map built
    // whole: m_nBufferSize, or a whole volume descriptor sequence.
    uint32_t GetExtentBufferBytes() const
    {
        return m_nBufferSize > FIXED_STRUCTURE_MAX_SECTORS * SECTOR_SIZE ? m_nBufferSize
                                                                          : FIXED_STRUCTURE_MAX_SECTORS * SECTOR_SIZE;
    }

    CString m_strSourcePath;
    // Rock Ridge in the primary hierarchy, as found or rational; symbolic
    // links stored as links (from g_volumeSettings when Plan begins).
    BOOL m_bRockRidge = FALSE;
    BOOL m_bRationalRock = FALSE;
    BOOL m_bStoreLinks = FALSE;
    BOOL m_bIso = FALSE;
    BOOL m_bJoliet = FALSE;
    BOOL m_bUdf = FALSE;
    // UDF 2.50: the File Entries (Extended), the streams and the file set
    // descriptor lie in a metadata partition (OSTA UDF 2.50 2.2.10).
    BOOL m_bMetadata = FALSE;
    // The UDF revision recorded (OSTA UDF 2.1.5.3): 0x0102 or 0x0250.
    uint16_t m_nUdfRevision = 0x0102;
    CFileEntry m_root;
    CFileEntryArray m_dirs;
    CFileEntryArray m_files;
    // The bytes of each hierarchy's path table (of each of L and M).
    uint32_t m_nIsoPathTableSize = 0;
    uint32_t m_nJolietPathTableSize = 0;
    uint32_t m_nPartitionStart = PARTITION_START;
    uint32_t m_nPartitionLength = FILE_SET_BLOCKS;
    // The sector of block 0 of the blocks that the file set descriptor, the
    // File Entries and the streams are numbered in and placed at in the
    // sector map: the partition start, or with the metadata partition the
    // first sector of the mirror's content (the metadata file's content,
    // the same blocks, is emitted again from those extents).
    uint32_t m_nMetadataStart = PARTITION_START;
    // With the metadata partition: the length of the metadata file and of
    // its mirror in blocks (a multiple of METADATA_ALIGNMENT).
    uint32_t m_nMetadataBlocks = 0;
    // The extents of the sector map that make up the mirror's content:
    // [first, end).
    size_t m_nMetadataFirstExtent = 0;
    size_t m_nMetadataEndExtent = 0;
    uint32_t m_nNextUniqueId = FIRST_UNIQUE_ID;
    uint32_t m_nTotalSectors = 0;
    uint32_t m_nSectorSize = SECTOR_SIZE;
    uint32_t m_nBufferSize = SECTOR_SIZE;
    // Every structure where Plan put it, in emission order: the one record
    // of where each structure that no node owns lies.
    SectorMap m_sectorMap;
};
