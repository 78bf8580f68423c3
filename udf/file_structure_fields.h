// Field offsets of the UDF file structure, as ECMA-167 part 4 names the
// fields: the File Set Descriptor (4/14.1), the File Identifier Descriptor
// (4/14.4), the Allocation Extent Descriptor (4/14.5), the ICB tag (4/14.6),
// the File Entry and Extended File Entry (4/14.9, 4/14.17), the extended
// attributes (4/14.10) and the short allocation descriptor (4/14.14.1).
// Offsets are bytes from the start of the descriptor (its tag included,
// ECMA-167 3/7.2); every number is little-endian. The builders write by
// these offsets and the image reader reads by them.
#pragma once

#include <cstdint>

#include "udf/descriptor_tag.h"  // long_ad, tag

// File Set Descriptor, ECMA-167 4/14.1.
constexpr int FSD_RECORDING_DATE_AND_TIME = 16;          // timestamp
constexpr int FSD_INTERCHANGE_LEVEL = 28;
constexpr int FSD_MAX_INTERCHANGE_LEVEL = 30;
constexpr int FSD_CHARACTER_SET_LIST = 32;
constexpr int FSD_MAX_CHARACTER_SET_LIST = 36;
constexpr int FSD_FILE_SET_NUMBER = 40;
constexpr int FSD_FILE_SET_DESCRIPTOR_NUMBER = 44;
constexpr int FSD_LOGICAL_VOLUME_ID_CHARACTER_SET = 48;  // charspec
constexpr int FSD_LOGICAL_VOLUME_IDENTIFIER = 112;       // dstring[128]
constexpr int FSD_FILE_SET_CHARACTER_SET = 240;          // charspec
constexpr int FSD_FILE_SET_IDENTIFIER = 304;             // dstring[32]
constexpr int FSD_COPYRIGHT_FILE_IDENTIFIER = 336;       // dstring[32]
constexpr int FSD_ABSTRACT_FILE_IDENTIFIER = 368;        // dstring[32]
constexpr int FSD_ROOT_DIRECTORY_ICB = 400;              // long_ad
constexpr int FSD_DOMAIN_IDENTIFIER = 416;               // regid
constexpr int FSD_NEXT_EXTENT = 448;                     // long_ad
// 464, 48: Reserved.
constexpr uint8_t FSD_FILE_SET_IDENTIFIER_SIZE = 32;
constexpr int FSD_ROOT_ICB_LENGTH = FSD_ROOT_DIRECTORY_ICB + LAD_EXTENT_LENGTH;
constexpr int FSD_ROOT_ICB_BLOCK = FSD_ROOT_DIRECTORY_ICB + LAD_LOGICAL_BLOCK_NUMBER;
constexpr int FSD_ROOT_ICB_PARTITION = FSD_ROOT_DIRECTORY_ICB + LAD_PARTITION_REFERENCE_NUMBER;

// File Identifier Descriptor, ECMA-167 4/14.4.
constexpr int FID_FILE_VERSION_NUMBER = 16;
constexpr int FID_FILE_CHARACTERISTICS = 18;
constexpr int FID_LENGTH_OF_FILE_IDENTIFIER = 19;  // L_FI
constexpr int FID_ICB = 20;                        // long_ad
constexpr int FID_LENGTH_OF_IMPLEMENTATION_USE = 36;  // L_IU
// L_IU bytes of Implementation Use, then the File Identifier (L_FI bytes),
// then padding to a multiple of 4.
constexpr int FID_IMPLEMENTATION_USE = 38;
constexpr int FID_ICB_EXTENT_LENGTH = FID_ICB + LAD_EXTENT_LENGTH;
constexpr int FID_ICB_BLOCK = FID_ICB + LAD_LOGICAL_BLOCK_NUMBER;
constexpr int FID_ICB_PARTITION = FID_ICB + LAD_PARTITION_REFERENCE_NUMBER;
constexpr int FID_ICB_FLAGS = FID_ICB + LAD_ADIMPUSE_FLAGS;
constexpr int FID_ICB_UNIQUE_ID = FID_ICB + LAD_ADIMPUSE_UDF_UNIQUE_ID;

// Allocation Extent Descriptor, ECMA-167 4/14.5.
constexpr int AED_PREVIOUS_ALLOCATION_EXTENT_LOCATION = 16;
constexpr int AED_LENGTH_OF_ALLOCATION_DESCRIPTORS = 20;
constexpr uint32_t AED_FIXED_LENGTH = 24;  // then the allocation descriptors

// ICB Tag, ECMA-167 4/14.6, at 16 of a File Entry and of an Extended File
// Entry.
constexpr int FE_ICB_PRIOR_DIRECT_ENTRIES = 16;  // Uint32
constexpr int FE_ICB_STRATEGY_TYPE = 20;         // Uint16
constexpr int FE_ICB_STRATEGY_PARAMETER = 22;
constexpr int FE_ICB_MAX_ENTRIES = 24;
// 26: Reserved.
constexpr int FE_ICB_FILE_TYPE = 27;
constexpr int FE_ICB_PARENT_ICB_LOCATION = 28;  // lb_addr, 6 bytes
constexpr int FE_ICB_FLAGS = 34;                 // Uint16
constexpr uint16_t ICB_STRATEGY_4 = 4;
// ICB Tag Flags bits 0 to 2 (4/14.6.8): the form of the allocation
// descriptors.
constexpr uint16_t ICB_FLAGS_AD_MASK = 7;
constexpr uint16_t ICB_AD_SHORT = 0, ICB_AD_LONG = 1, ICB_AD_EXTENDED = 2, ICB_AD_EMBEDDED = 3;
// Bits 6 to 8: the POSIX set-user-id, set-group-id and sticky bits.
constexpr uint16_t ICB_FLAG_SETUID = 0x0040;
constexpr uint16_t ICB_FLAG_SETGID = 0x0080;
constexpr uint16_t ICB_FLAG_STICKY = 0x0100;

// File Entry, ECMA-167 4/14.9.
constexpr int FE_UID = 36;
constexpr int FE_GID = 40;
constexpr int FE_PERMISSIONS = 44;
// 4/14.9.5 Permissions: five bits (execute, write, read, change attribute,
// delete) for others from bit 0, for the group from bit 5, for the owner
// from bit 10.
constexpr uint32_t FE_PERM_OTHER_SHIFT = 0;
constexpr uint32_t FE_PERM_GROUP_SHIFT = 5;
constexpr uint32_t FE_PERM_OWNER_SHIFT = 10;
constexpr int FE_FILE_LINK_COUNT = 48;
// 50 Record Format, 51 Record Display Attributes, 52 Record Length.
constexpr int FE_INFORMATION_LENGTH = 56;        // Uint64; so in an Extended File Entry
constexpr int FE_LOGICAL_BLOCKS_RECORDED = 64;
constexpr int FE_ACCESS_TIME = 72;
constexpr int FE_MODIFICATION_TIME = 84;
constexpr int FE_ATTRIBUTE_TIME = 96;
constexpr int FE_CHECKPOINT = 108;
constexpr int FE_EXTENDED_ATTRIBUTE_ICB = 112;   // long_ad
constexpr int FE_IMPLEMENTATION_IDENTIFIER = 128;
constexpr int FE_UNIQUE_ID = 160;
constexpr int FE_LENGTH_OF_EXTENDED_ATTRIBUTES = 168;
constexpr int FE_LENGTH_OF_ALLOCATION_DESCRIPTORS = 172;
// The extended attributes, then the allocation descriptors.
constexpr int FE_EXTENDED_ATTRIBUTES = 176;

// Extended File Entry, ECMA-167 4/14.17, where it differs from the File Entry.
constexpr int EFE_OBJECT_SIZE = 64;              // Uint64
constexpr int EFE_LOGICAL_BLOCKS_RECORDED = 72;  // Uint64
constexpr int EFE_ACCESS_TIME = 80;
constexpr int EFE_MODIFICATION_TIME = 92;
constexpr int EFE_CREATION_TIME = 104;
constexpr int EFE_ATTRIBUTE_TIME = 116;
constexpr int EFE_CHECKPOINT = 128;
// 132, 4: Reserved; 136, 16: Extended Attribute ICB; 152, 16: Stream
// Directory ICB.
constexpr int EFE_IMPLEMENTATION_IDENTIFIER = 168;
constexpr int EFE_UNIQUE_ID = 200;
constexpr int EFE_LENGTH_OF_EXTENDED_ATTRIBUTES = 208;
constexpr int EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS = 212;
constexpr int EFE_EXTENDED_ATTRIBUTES = 216;

// Partition reference numbers (the place of a map in the logical volume
// descriptor, ECMA-167 3/10.6.13): the physical partition, and in a UDF
// 2.50 volume the metadata partition of its type 2 map.
constexpr uint16_t UDF_PHYSICAL_PARTITION = 0;
constexpr uint16_t UDF_METADATA_PARTITION = 1;

// File types of OSTA UDF 2.50 2.3.5.2: the metadata file and its mirror.
constexpr uint8_t UDF_FILE_TYPE_METADATA = 250;
constexpr uint8_t UDF_FILE_TYPE_METADATA_MIRROR = 251;

// Extended Attribute Header Descriptor, ECMA-167 4/14.10.1, relative to the
// extended attribute space.
constexpr int EAH_IMPLEMENTATION_ATTRIBUTES_LOCATION = 16;
constexpr int EAH_APPLICATION_ATTRIBUTES_LOCATION = 20;

// Implementation Use Extended Attribute, ECMA-167 4/14.10.8, relative to
// the attribute.
constexpr int IUEA_ATTRIBUTE_TYPE = 0;
constexpr int IUEA_ATTRIBUTE_SUBTYPE = 4;
// 5, 3: Reserved.
constexpr int IUEA_ATTRIBUTE_LENGTH = 8;
constexpr int IUEA_IMPLEMENTATION_USE_LENGTH = 12;
constexpr int IUEA_IMPLEMENTATION_IDENTIFIER = 16;  // regid
constexpr int IUEA_IMPLEMENTATION_USE = 48;
constexpr int IUEA_HEADER_LENGTH = 48;  // covered by the header checksum (OSTA UDF 3.3.4.5.1)
constexpr uint32_t IUEA_TYPE = 2048;
constexpr uint8_t IUEA_SUBTYPE = 1;

// Short allocation descriptor, ECMA-167 4/14.14.1: the Extent Length (its
// top two bits the extent type, 4/14.14.1.1) and the Extent Position.
constexpr int SAD_EXTENT_LENGTH = 0;    // Uint32
constexpr int SAD_EXTENT_POSITION = 4;  // Uint32, a block of the partition
constexpr uint32_t UDF_SHORT_AD_SIZE = 8;
static_assert(SAD_EXTENT_LENGTH == LAD_EXTENT_LENGTH && SAD_EXTENT_POSITION == LAD_LOGICAL_BLOCK_NUMBER,
              "short_ad and long_ad open alike");

// The Extent Length of an allocation descriptor (4/14.14.1.1): 30 bits of
// length, 2 of type.
constexpr uint32_t EXTENT_LENGTH_MASK = 0x3FFFFFFF;
constexpr uint32_t EXTENT_TYPE_RECORDED = 0;
constexpr uint32_t EXTENT_TYPE_NEXT = 3;  // the descriptors go on at the extent

// Path Component, ECMA-167 4/14.16: the content of a symbolic link's File
// Entry is a sequence of these.
constexpr int PC_COMPONENT_TYPE = 0;
constexpr int PC_LENGTH_OF_COMPONENT_IDENTIFIER = 1;  // L_CI
constexpr int PC_COMPONENT_FILE_VERSION_NUMBER = 2;   // Uint16
constexpr int PC_COMPONENT_IDENTIFIER = 4;            // L_CI bytes of d-characters
constexpr uint8_t PC_TYPE_ROOT = 2;     // the root directory of the hierarchy
constexpr uint8_t PC_TYPE_PARENT = 3;   // ".."
constexpr uint8_t PC_TYPE_CURRENT = 4;  // "."
constexpr uint8_t PC_TYPE_NAME = 5;     // a named entry
constexpr unsigned PC_MAX_IDENTIFIER = 255;
