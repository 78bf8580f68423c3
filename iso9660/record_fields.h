// Field offsets of the ECMA-119 records of a hierarchy: the directory
// record (9.1) with its recording date (9.1.5), and the path table record
// (9.4). Offsets are bytes from the start of the record. The builders write
// by these offsets and the image reader reads by them.
#pragma once

#include <cstdint>

// 9.1 Directory record.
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
constexpr uint8_t DR_FLAG_ASSOCIATED = 0x04;
constexpr uint8_t DR_FLAG_RECORD = 0x08;
constexpr uint8_t DR_FLAG_PROTECTION = 0x10;
constexpr uint8_t DR_FLAG_RESERVED = 0x60;  // bits 5 and 6
constexpr uint8_t DR_FLAG_MULTI_EXTENT = 0x80;

constexpr uint8_t DR_SELF_IDENTIFIER = 0x00;
constexpr uint8_t DR_PARENT_IDENTIFIER = 0x01;

// The volume sequence number written in every record.
constexpr uint16_t DR_VOLUME_SEQUENCE = 1;

// 9.1.5 Recording date, relative to the field.
constexpr int RD_YEARS_SINCE_1900 = 0;
constexpr int RD_MONTH = 1;
constexpr int RD_DAY = 2;
constexpr int RD_HOUR = 3;
constexpr int RD_MINUTE = 4;
constexpr int RD_SECOND = 5;
constexpr int RD_GMT_OFFSET = 6;  // signed, in 15-minute units

constexpr int RD_FIRST_YEAR = 1900;
constexpr int RD_LAST_YEAR = 1900 + 255;

// 9.4 Path table record; the numbers are little-endian in a type L table,
// big-endian in a type M table.
constexpr int PT_DIRECTORY_IDENTIFIER_LENGTH = 0;  // 9.4.1
constexpr int PT_EXTENDED_ATTRIBUTE_LENGTH = 1;    // 9.4.2
constexpr int PT_LOCATION_OF_EXTENT = 2;           // 9.4.3, 4 bytes
constexpr int PT_PARENT_DIRECTORY_NUMBER = 6;      // 9.4.4, 2 bytes
constexpr int PT_DIRECTORY_IDENTIFIER = 8;         // 9.4.5
constexpr int PT_HEAD_SIZE = 8;
// The root's record: its identifier is the single byte 0x00, then padding.
constexpr int PT_ROOT_RECORD_SIZE = 10;
constexpr uint16_t PT_ROOT_DIRECTORY_NUMBER = 1;
