// ECMA-119 9.1 directory records: the field offsets shared by the directory
// extents and the root records of the volume descriptors.
#pragma once

#include <cstdint>

class CFileEntry;
struct IsoHierarchy;

constexpr int DR_LENGTH = 0;                     // 9.1.1 Length of Directory Record
constexpr int DR_EXTENDED_ATTRIBUTE_LENGTH = 1;  // 9.1.2
constexpr int DR_LOCATION_OF_EXTENT = 2;         // 9.1.3, both-byte order
constexpr int DR_DATA_LENGTH = 10;               // 9.1.4, both-byte order
constexpr int DR_RECORDING_DATE = 18;            // 9.1.5, 7 bytes
constexpr int DR_FILE_FLAGS = 25;                // 9.1.6
constexpr int DR_FILE_UNIT_SIZE = 26;            // 9.1.7
constexpr int DR_INTERLEAVE_GAP_SIZE = 27;       // 9.1.8
constexpr int DR_VOLUME_SEQUENCE_NUMBER = 28;    // 9.1.9, both-byte order 16-bit
constexpr int DR_FILE_IDENTIFIER_LENGTH = 32;    // 9.1.10
constexpr int DR_FILE_IDENTIFIER = 33;           // 9.1.11

// Bytes 0 to 32: the part of a record before its identifier.
constexpr int DR_HEAD_SIZE = 33;
// A record with the one-byte identifier 0x00 or 0x01 (self, parent, root).
constexpr int DR_DOT_RECORD_SIZE = 34;
// The self and parent records that open every directory extent.
constexpr int DR_DOT_RECORDS_SIZE = 2 * DR_DOT_RECORD_SIZE;

// 9.1.6 File Flags.
constexpr uint8_t DR_FLAG_EXISTENCE = 0x01;  // hidden
constexpr uint8_t DR_FLAG_DIRECTORY = 0x02;
constexpr uint8_t DR_FLAG_MULTI_EXTENT = 0x80;

constexpr uint8_t DR_SELF_IDENTIFIER = 0x00;
constexpr uint8_t DR_PARENT_IDENTIFIER = 0x01;

// The volume sequence number written in every record.
constexpr uint16_t DR_VOLUME_SEQUENCE = 1;

// Writes the folder's directory extent in the hierarchy from the start of
// the zeroed buffer; returns the bytes used (0 and nothing written for a
// file). With a null buffer it only measures.
unsigned BuildDirectoryExtent(const CFileEntry& dir, const IsoHierarchy& hierarchy, uint8_t* buffer,
                              unsigned sectorSize);
unsigned DirectoryExtentLength(const CFileEntry& dir, const IsoHierarchy& hierarchy, unsigned sectorSize);
