// Field offsets of the ECMA-119 volume descriptors: the head every volume
// descriptor shares (8.1), the primary volume descriptor (8.4) and the
// supplementary volume descriptor (8.5), whose fields lie at the same
// places. Offsets are bytes from the start of the descriptor. The builders
// write by these offsets and the image reader reads by them.
#pragma once

#include <cstdint>

constexpr int VD_TYPE = 0;                          // 8.4.1 Volume Descriptor Type
constexpr int VD_STANDARD_IDENTIFIER = 1;           // 8.4.2, 5 bytes
constexpr int VD_VERSION = 6;                       // 8.4.3
constexpr int VD_VOLUME_FLAGS = 7;                 // 8.5.3 (supplementary only; 8.4.4 unused in the primary)
constexpr int VD_SYSTEM_IDENTIFIER = 8;             // 8.4.5, 32 bytes
constexpr int VD_VOLUME_IDENTIFIER = 40;            // 8.4.6, 32 bytes
// 72, 8 bytes: unused
constexpr int VD_VOLUME_SPACE_SIZE = 80;            // 8.4.8, both-byte order
constexpr int VD_ESCAPE_SEQUENCES = 88;             // 8.5.6, 32 bytes (supplementary only)
constexpr int VD_VOLUME_SET_SIZE = 120;             // 8.4.10, both-byte order 16-bit
constexpr int VD_VOLUME_SEQUENCE_NUMBER = 124;      // 8.4.11, both-byte order 16-bit
constexpr int VD_LOGICAL_BLOCK_SIZE = 128;          // 8.4.12, both-byte order 16-bit
constexpr int VD_PATH_TABLE_SIZE = 132;             // 8.4.13, both-byte order
constexpr int VD_TYPE_L_PATH_TABLE = 140;           // 8.4.14, little-endian
constexpr int VD_OPT_TYPE_L_PATH_TABLE = 144;       // 8.4.15, little-endian
constexpr int VD_TYPE_M_PATH_TABLE = 148;           // 8.4.16, big-endian
constexpr int VD_OPT_TYPE_M_PATH_TABLE = 152;       // 8.4.17, big-endian
constexpr int VD_ROOT_DIRECTORY_RECORD = 156;       // 8.4.18, 34 bytes
constexpr int VD_VOLUME_SET_IDENTIFIER = 190;       // 8.4.19, 128 bytes
constexpr int VD_PUBLISHER_IDENTIFIER = 318;        // 8.4.20, 128 bytes
constexpr int VD_DATA_PREPARER_IDENTIFIER = 446;    // 8.4.21, 128 bytes
constexpr int VD_APPLICATION_IDENTIFIER = 574;      // 8.4.22, 128 bytes
constexpr int VD_COPYRIGHT_FILE_IDENTIFIER = 702;   // 8.4.23, 37 bytes
constexpr int VD_ABSTRACT_FILE_IDENTIFIER = 739;    // 8.4.24, 37 bytes
constexpr int VD_BIBLIOGRAPHIC_FILE_IDENTIFIER = 776;  // 8.4.25, 37 bytes
constexpr int VD_CREATION_DATE = 813;               // 8.4.26, 17 bytes
constexpr int VD_MODIFICATION_DATE = 830;           // 8.4.27
constexpr int VD_EXPIRATION_DATE = 847;             // 8.4.28
constexpr int VD_EFFECTIVE_DATE = 864;              // 8.4.29
constexpr int VD_FILE_STRUCTURE_VERSION = 881;      // 8.4.30
constexpr int VD_RESERVED_882 = 882;                // 8.4.31
constexpr int VD_APPLICATION_USE = 883;             // 8.4.32, 512 bytes
// 1395, 653 bytes: Reserved

constexpr int VD_STANDARD_IDENTIFIER_SIZE = 5;
constexpr int VD_SHORT_TEXT_WIDTH = 32;
constexpr int VD_LONG_TEXT_WIDTH = 128;
constexpr int VD_FILE_ID_WIDTH = 37;
constexpr int VD_APPLICATION_USE_SIZE = 512;

// 8.1.1 Volume Descriptor Type.
constexpr uint8_t VD_TYPE_PRIMARY = 1;
constexpr uint8_t VD_TYPE_SUPPLEMENTARY = 2;
constexpr uint8_t VD_TYPE_TERMINATOR = 255;
// 8.1.2 Standard Identifier.
constexpr char VD_STANDARD_ID[] = "CD001";
