// Field offsets of the UDF volume structure, as ECMA-167 names the fields:
// the volume structure descriptors of the recognition sequence (2/9.1), the
// anchor and the descriptors of a volume descriptor sequence (3/10), with
// the implementation use of OSTA UDF 2.2.6.4 and 2.2.7.2. Offsets are bytes
// from the start of the descriptor (its tag included, ECMA-167 3/7.2);
// every number is little-endian. The builders write by these offsets and
// the image reader reads by them.
#pragma once

#include <cstdint>

#include "udf/descriptor_tag.h"  // extent_ad, long_ad, tag

// Volume Structure Descriptor, ECMA-167 2/9.1: BEA01, NSR02, TEA01, ...,
// and the ECMA-119 volume descriptors ("CD001"), which share its head.
constexpr int VSD_STRUCTURE_TYPE = 0;        // Uint8
constexpr int VSD_STANDARD_IDENTIFIER = 1;   // 5 bytes
constexpr int VSD_STRUCTURE_VERSION = 6;     // Uint8
constexpr int VSD_STRUCTURE_DATA = 7;        // 2041 bytes
constexpr int VSD_STANDARD_IDENTIFIER_SIZE = 5;

// Anchor Volume Descriptor Pointer, ECMA-167 3/10.2.
constexpr int AVDP_MAIN_VDS_EXTENT = 16;     // extent_ad
constexpr int AVDP_RESERVE_VDS_EXTENT = 24;  // extent_ad
constexpr int AVDP_RESERVED = 32;            // 480 bytes
constexpr int AVDP_MAIN_VDS_LENGTH = AVDP_MAIN_VDS_EXTENT + EXTENT_AD_LENGTH;
constexpr int AVDP_MAIN_VDS_LOCATION = AVDP_MAIN_VDS_EXTENT + EXTENT_AD_LOCATION;
constexpr int AVDP_RESERVE_VDS_LENGTH = AVDP_RESERVE_VDS_EXTENT + EXTENT_AD_LENGTH;
constexpr int AVDP_RESERVE_VDS_LOCATION = AVDP_RESERVE_VDS_EXTENT + EXTENT_AD_LOCATION;

// Volume Descriptor Pointer, ECMA-167 3/10.3.
constexpr int VDP_VDS_NUMBER = 16;
constexpr int VDP_NEXT_VDS_EXTENT = 20;  // extent_ad

// Primary Volume Descriptor, ECMA-167 3/10.1.
constexpr int PVD_VDS_NUMBER = 16;
constexpr int PVD_NUMBER = 20;
constexpr int PVD_VOLUME_IDENTIFIER = 24;            // dstring[32]
constexpr int PVD_VOLUME_SEQUENCE_NUMBER = 56;
constexpr int PVD_MAX_VOLUME_SEQUENCE_NUMBER = 58;
constexpr int PVD_INTERCHANGE_LEVEL = 60;
constexpr int PVD_MAX_INTERCHANGE_LEVEL = 62;
constexpr int PVD_CHARACTER_SET_LIST = 64;
constexpr int PVD_MAX_CHARACTER_SET_LIST = 68;
constexpr int PVD_VOLUME_SET_IDENTIFIER = 72;        // dstring[128]
constexpr int PVD_DESCRIPTOR_CHARACTER_SET = 200;    // charspec
constexpr int PVD_EXPLANATORY_CHARACTER_SET = 264;   // charspec
// 328, 8: Volume Abstract; 336, 8: Volume Copyright Notice; 344, 32:
// Application Identifier.
constexpr int PVD_RECORDING_DATE_AND_TIME = 376;     // timestamp
constexpr int PVD_IMPLEMENTATION_IDENTIFIER = 388;   // regid
constexpr int PVD_IMPLEMENTATION_USE = 420;          // 64 bytes
// 484, 4: Predecessor Volume Descriptor Sequence Location; 488, 2: Flags;
// 490, 22: Reserved.
constexpr uint8_t PVD_VOLUME_IDENTIFIER_SIZE = 32;
constexpr uint8_t PVD_VOLUME_SET_IDENTIFIER_SIZE = 128;

// Implementation Use Volume Descriptor, ECMA-167 3/10.4, with the Logical
// Volume Information of OSTA UDF 2.2.7.2 as its implementation use.
constexpr int IUVD_VDS_NUMBER = 16;
constexpr int IUVD_IMPLEMENTATION_IDENTIFIER = 20;   // regid "*UDF LV Info"
constexpr int IUVD_LVI_CHARSET = 52;                 // charspec
constexpr int IUVD_LOGICAL_VOLUME_IDENTIFIER = 116;  // dstring[128]
constexpr int IUVD_LV_INFO = 244;                    // LV Info 1 to 3, dstring[36] each
constexpr int IUVD_IMPLEMENTATION_ID = 352;          // regid
constexpr int IUVD_IMPLEMENTATION_USE = 384;         // 128 bytes

// Partition Descriptor, ECMA-167 3/10.5.
constexpr int PD_VDS_NUMBER = 16;
constexpr int PD_PARTITION_FLAGS = 20;
constexpr int PD_PARTITION_NUMBER = 22;              // Uint16
constexpr int PD_PARTITION_CONTENTS = 24;            // regid "+NSR02"
// 56, 128: Partition Contents Use.
constexpr int PD_ACCESS_TYPE = 184;
constexpr int PD_PARTITION_STARTING_LOCATION = 188;  // Uint32, sector
constexpr int PD_PARTITION_LENGTH = 192;             // Uint32, blocks
constexpr int PD_IMPLEMENTATION_IDENTIFIER = 196;    // regid
constexpr int PD_IMPLEMENTATION_USE = 228;           // 128 bytes
// 356, 156: Reserved.

// Logical Volume Descriptor, ECMA-167 3/10.6.
constexpr int LVD_VDS_NUMBER = 16;
constexpr int LVD_DESCRIPTOR_CHARACTER_SET = 20;     // charspec
constexpr int LVD_LOGICAL_VOLUME_IDENTIFIER = 84;    // dstring[128]
constexpr int LVD_LOGICAL_BLOCK_SIZE = 212;          // Uint32
constexpr int LVD_DOMAIN_IDENTIFIER = 216;           // regid
// Logical Volume Contents Use: the long_ad (4/14.14.2) of the file set
// descriptor (OSTA UDF 2.2.4.4).
constexpr int LVD_LOGICAL_VOLUME_CONTENTS_USE = 248;
constexpr int LVD_FSD_EXTENT_LENGTH = LVD_LOGICAL_VOLUME_CONTENTS_USE + LAD_EXTENT_LENGTH;
constexpr int LVD_FSD_BLOCK = LVD_LOGICAL_VOLUME_CONTENTS_USE + LAD_LOGICAL_BLOCK_NUMBER;
constexpr int LVD_FSD_PARTITION = LVD_LOGICAL_VOLUME_CONTENTS_USE + LAD_PARTITION_REFERENCE_NUMBER;
constexpr int LVD_MAP_TABLE_LENGTH = 264;            // Uint32
constexpr int LVD_NUMBER_OF_PARTITION_MAPS = 268;    // Uint32
constexpr int LVD_IMPLEMENTATION_IDENTIFIER = 272;   // regid
// 304, 128: Implementation Use.
constexpr int LVD_INTEGRITY_SEQUENCE_EXTENT = 432;   // extent_ad
constexpr int LVD_PARTITION_MAPS = 440;
constexpr int LVD_INTEGRITY_SEQUENCE_LENGTH = LVD_INTEGRITY_SEQUENCE_EXTENT + EXTENT_AD_LENGTH;
constexpr int LVD_INTEGRITY_SEQUENCE_LOCATION = LVD_INTEGRITY_SEQUENCE_EXTENT + EXTENT_AD_LOCATION;

// Partition maps, ECMA-167 3/10.7, relative to the map; the type 1 map of
// 3/10.7.2.
constexpr int PM_TYPE = 0;
constexpr int PM_LENGTH = 1;
constexpr int PM_VOLUME_SEQUENCE_NUMBER = 2;  // type 1
constexpr int PM_PARTITION_NUMBER = 4;        // type 1, Uint16
constexpr uint8_t PARTITION_MAP_TYPE_1 = 1;
constexpr uint8_t PARTITION_MAP_TYPE_1_LENGTH = 6;
// The type 2 map of the metadata partition, OSTA UDF 2.50 2.2.10.
constexpr uint8_t PARTITION_MAP_TYPE_2 = 2;
constexpr uint8_t PARTITION_MAP_TYPE_2_LENGTH = 64;
constexpr int MPM_PARTITION_TYPE_IDENTIFIER = 4;   // regid "*UDF Metadata Partition"
constexpr int MPM_VOLUME_SEQUENCE_NUMBER = 36;     // Uint16
constexpr int MPM_PARTITION_NUMBER = 38;           // Uint16
constexpr int MPM_METADATA_FILE_LOCATION = 40;     // Uint32, a block of the partition
constexpr int MPM_METADATA_MIRROR_FILE_LOCATION = 44;
constexpr int MPM_METADATA_BITMAP_FILE_LOCATION = 48;
constexpr int MPM_ALLOCATION_UNIT_SIZE = 52;       // Uint32, blocks
constexpr int MPM_ALIGNMENT_UNIT_SIZE = 56;        // Uint16, blocks
constexpr int MPM_FLAGS = 58;                      // Uint8
// 59, 5: Reserved.
constexpr uint8_t MPM_FLAG_DUPLICATE_METADATA = 0x01;
constexpr uint32_t MPM_NO_BITMAP_FILE = 0xFFFFFFFF;

// Unallocated Space Descriptor, ECMA-167 3/10.8.
constexpr int USD_VDS_NUMBER = 16;
constexpr int USD_NUMBER_OF_ALLOCATION_DESCRIPTORS = 20;

// Logical Volume Integrity Descriptor, ECMA-167 3/10.10.
constexpr int LVID_RECORDING_DATE_AND_TIME = 16;   // timestamp
constexpr int LVID_INTEGRITY_TYPE = 28;            // Uint32
constexpr int LVID_NEXT_INTEGRITY_EXTENT = 32;     // extent_ad
// Logical Volume Contents Use, 32 bytes: the Logical Volume Header
// Descriptor (4/14.15), whose first field is the next Unique ID, Uint64.
constexpr int LVID_UNIQUE_ID = 40;
constexpr int LVID_NUMBER_OF_PARTITIONS = 72;      // Uint32
constexpr int LVID_LENGTH_OF_IMPLEMENTATION_USE = 76;
// One Uint32 per partition in the Free Space Table, then as many in the
// Size Table, then the Implementation Use.
constexpr int LVID_FREE_SPACE_TABLE = 80;
constexpr int LVID_NEXT_INTEGRITY_LENGTH = LVID_NEXT_INTEGRITY_EXTENT + EXTENT_AD_LENGTH;
constexpr int LVID_NEXT_INTEGRITY_LOCATION = LVID_NEXT_INTEGRITY_EXTENT + EXTENT_AD_LOCATION;

constexpr uint64_t LvidSizeTable(uint64_t partitions)
{
    return LVID_FREE_SPACE_TABLE + 4 * partitions;
}

constexpr uint64_t LvidImplementationUse(uint64_t partitions)
{
    return LVID_FREE_SPACE_TABLE + 8 * partitions;
}

// Integrity Type (3/10.10.3).
constexpr uint32_t INTEGRITY_TYPE_OPEN = 0;
constexpr uint32_t INTEGRITY_TYPE_CLOSE = 1;

// The implementation use of the integrity descriptor, OSTA UDF 2.2.6.4,
// relative to its start.
constexpr int LVIU_IMPLEMENTATION_ID = 0;          // regid
constexpr int LVIU_NUMBER_OF_FILES = 32;
constexpr int LVIU_NUMBER_OF_DIRECTORIES = 36;
constexpr int LVIU_MIN_UDF_READ_REVISION = 40;
constexpr int LVIU_MIN_UDF_WRITE_REVISION = 42;
constexpr int LVIU_MAX_UDF_WRITE_REVISION = 44;
constexpr uint32_t LVIU_LENGTH = 46;               // with no implementation use of its own
