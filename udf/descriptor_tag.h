// UDF descriptor tags and the small fields that recur in many descriptors:
// the descriptor CRC (ECMA-167 1/7.2.6), the descriptor tag (ECMA-167 3/7.2),
// the charspec, the character set field (ECMA-167 1/7.2.1, OSTA UDF 2.1.2), entity
// identifiers (ECMA-167 1/7.4, OSTA UDF 2.1.5), timestamps (ECMA-167
// 1/7.3, OSTA UDF 2.1.4) and the extent_ad and long_ad addresses (ECMA-167
// 3/7.1, 4/14.14.2). Every number is little-endian.
#pragma once

#include <cstdint>

#include "platform/framework.h"

// Tag Identifiers (ECMA-167 3/7.2.1, 4/7.2.1).
constexpr uint16_t UDF_TAG_PRIMARY_VOLUME = 1;
constexpr uint16_t UDF_TAG_ANCHOR = 2;
constexpr uint16_t UDF_TAG_VOLUME_DESCRIPTOR_POINTER = 3;
constexpr uint16_t UDF_TAG_IMPLEMENTATION_USE_VOLUME = 4;
constexpr uint16_t UDF_TAG_PARTITION = 5;
constexpr uint16_t UDF_TAG_LOGICAL_VOLUME = 6;
constexpr uint16_t UDF_TAG_UNALLOCATED_SPACE = 7;
constexpr uint16_t UDF_TAG_TERMINATING = 8;
constexpr uint16_t UDF_TAG_LOGICAL_VOLUME_INTEGRITY = 9;
constexpr uint16_t UDF_TAG_FILE_SET = 256;
constexpr uint16_t UDF_TAG_FILE_IDENTIFIER = 257;
constexpr uint16_t UDF_TAG_ALLOCATION_EXTENT = 258;
constexpr uint16_t UDF_TAG_FILE_ENTRY = 261;
constexpr uint16_t UDF_TAG_EXTENDED_ATTRIBUTE_HEADER = 262;
constexpr uint16_t UDF_TAG_EXTENDED_FILE_ENTRY = 266;

// Descriptor lengths in bytes (the tag included).
constexpr uint32_t UDF_PRIMARY_VOLUME_LENGTH = 512;
constexpr uint32_t UDF_ANCHOR_LENGTH = 512;
constexpr uint32_t UDF_IMPLEMENTATION_USE_VOLUME_LENGTH = 512;
constexpr uint32_t UDF_PARTITION_LENGTH = 512;
constexpr uint32_t UDF_LOGICAL_VOLUME_LENGTH = 446;  // 440 + one 6-byte type 1 partition map
constexpr uint32_t UDF_LOGICAL_VOLUME_LENGTH_250 = 510;  // and a 64-byte type 2 map (UDF 2.50)
constexpr uint32_t UDF_UNALLOCATED_SPACE_LENGTH = 24;
constexpr uint32_t UDF_TERMINATING_LENGTH = 512;
constexpr uint32_t UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH = 134;  // 80 + 8 + 46 implementation use
constexpr uint32_t UDF_LOGICAL_VOLUME_INTEGRITY_LENGTH_250 = 142;  // two partitions: 80 + 16 + 46
constexpr uint32_t UDF_FILE_SET_LENGTH = 512;
constexpr uint32_t UDF_EXTENDED_ATTRIBUTE_HEADER_LENGTH = 24;

// Descriptor tag, ECMA-167 3/7.2.
constexpr int TAG_IDENTIFIER = 0;             // Uint16
constexpr int TAG_DESCRIPTOR_VERSION = 2;     // Uint16
constexpr int TAG_CHECKSUM = 4;               // Uint8
constexpr int TAG_RESERVED = 5;               // Uint8
constexpr int TAG_SERIAL_NUMBER = 6;          // Uint16
constexpr int TAG_DESCRIPTOR_CRC = 8;         // Uint16
constexpr int TAG_DESCRIPTOR_CRC_LENGTH = 10; // Uint16
constexpr int TAG_LOCATION = 12;              // Uint32
constexpr int UDF_TAG_SIZE = 16;

// Descriptor Version of every tag: the NSR02 structures of UDF 1.02.
constexpr uint16_t UDF_DESCRIPTOR_VERSION = 2;
// The NSR03 structures of ECMA-167 3rd edition (OSTA UDF 2.00 and later).
constexpr uint16_t UDF_DESCRIPTOR_VERSION_3 = 3;

// UDF revision 1.02, as recorded in entity identifier suffixes and the
// integrity descriptor.
constexpr uint16_t UDF_REVISION = 0x0102;
// UDF revision 2.50: the metadata partition (OSTA UDF 2.50 2.2.10).
constexpr uint16_t UDF_REVISION_250 = 0x0250;

// The descriptor version that goes with a UDF revision.
constexpr uint16_t UdfDescriptorVersion(uint16_t revision)
{
    return revision >= 0x0200 ? UDF_DESCRIPTOR_VERSION_3 : UDF_DESCRIPTOR_VERSION;
}

constexpr int UDF_CHARSPEC_SIZE = 64;
// A Character Set List of CS0 alone (bit 0), as the primary volume and file
// set descriptors record it (ECMA-167 3/10.1.9, 4/14.1.5).
constexpr uint32_t CHARACTER_SET_LIST_CS0 = 1;
// The Logical Volume Identifier, a dstring[128], in the descriptors that
// record one (ECMA-167 3/10.6, 4/14.1; OSTA UDF 2.2.7.2).
constexpr uint8_t LOGICAL_VOLUME_IDENTIFIER_SIZE = 128;
constexpr int UDF_REGID_SIZE = 32;
constexpr int UDF_TIMESTAMP_SIZE = 12;

// Entity identifier, ECMA-167 1/7.4.
constexpr int REGID_FLAGS = 0;       // Uint8
constexpr int REGID_IDENTIFIER = 1;  // 23 bytes
constexpr int REGID_SUFFIX = 24;     // 8 bytes
constexpr int REGID_IDENTIFIER_SIZE = 23;
constexpr int REGID_SUFFIX_SIZE = 8;

// Bytes of the volume settings' implementation name that follow the "*" of
// the implementation identifier.
constexpr int UDF_IMPL_NAME_MAX = 22;

// Timestamp, ECMA-167 1/7.3.
constexpr int TIMESTAMP_TYPE_AND_TIMEZONE = 0;  // Uint16
constexpr int TIMESTAMP_YEAR = 2;               // Int16
constexpr int TIMESTAMP_MONTH = 4;
constexpr int TIMESTAMP_DAY = 5;
constexpr int TIMESTAMP_HOUR = 6;
constexpr int TIMESTAMP_MINUTE = 7;
constexpr int TIMESTAMP_SECOND = 8;
// 9 Centiseconds, 10 Hundreds of Microseconds, 11 Microseconds: zero.

// extent_ad, ECMA-167 3/7.1: an extent of sectors.
constexpr int EXTENT_AD_LENGTH = 0;    // Uint32, bytes
constexpr int EXTENT_AD_LOCATION = 4;  // Uint32, sector
constexpr int EXTENT_AD_SIZE = 8;

// long_ad, ECMA-167 4/14.14.2: the Extent Length (its top two bits the
// extent type, 4/14.14.1.1), the Extent Location as an lb_addr (4/7.1) and
// the implementation use, whose first bytes OSTA UDF 2.3.10.1 gives.
constexpr int LAD_EXTENT_LENGTH = 0;               // Uint32
constexpr int LAD_LOGICAL_BLOCK_NUMBER = 4;        // Uint32
constexpr int LAD_PARTITION_REFERENCE_NUMBER = 8;  // Uint16
constexpr int LAD_IMPLEMENTATION_USE = 10;         // 6 bytes
constexpr int LAD_ADIMPUSE_FLAGS = LAD_IMPLEMENTATION_USE;          // Uint16
constexpr int LAD_ADIMPUSE_UDF_UNIQUE_ID = LAD_IMPLEMENTATION_USE + 2;  // Uint32
constexpr uint32_t UDF_LONG_AD_SIZE = 16;

// The years a timestamp records (ECMA-167 1/7.3.2: 1 to 9999).
constexpr int UDF_TIMESTAMP_MIN_YEAR = 1;
constexpr int UDF_TIMESTAMP_MAX_YEAR = 9999;

// CRC-16 of ECMA-167 1/7.2.6 (polynomial 0x1021, initial 0, no reflection).
// A count of 0 or less gives 0.
uint16_t UdfCrc(const uint8_t* data, int32_t count);

// Finishes a descriptor: writes its tag over the first 16 bytes with the CRC
// of bytes 16 to length - 1 and the tag checksum. Called last.
void UdfSetTag(uint8_t* descriptor, uint16_t identifier, uint32_t location, uint32_t length,
               uint16_t version = UDF_DESCRIPTOR_VERSION);

// 64-byte charspec: CS0, "OSTA Compressed Unicode".
void UdfSetCharspec(uint8_t* field);

// 32-byte entity identifier with flags 0, the identifier text padded with
// zeros (at most 23 bytes are used) and the 8-byte suffix (null: zeros).
void UdfSetEntityId(uint8_t* field, const char* identifier, const uint8_t* suffix);

// "*OSTA UDF Compliant", UDF 1.02 (or the revision given), hard and soft
// write-protect.
void UdfSetDomainId(uint8_t* field, uint16_t revision = UDF_REVISION);

// "*" and the first 22 bytes of the volume settings' implementation name.
void UdfSetImplId(uint8_t* field);

// Suffix of the UDF-defined identifiers ("*UDF LV Info", "*UDF FreeEASpace",
// ...): the UDF revision, then zeros (OSTA UDF 2.1.5.3).
void UdfSetUdfIdSuffix(uint8_t* suffix, uint16_t revision = UDF_REVISION);

// Timestamp from seconds since 1970: the local calendar time, or, when the
// platform cannot represent the time in local time, the standard time of
// the given zone computed directly; years outside 1..9999 are clamped to
// the nearest representable instant.
void UdfTimestampFromTime(uint8_t* field, CTime time, int32_t zone);

// Timestamp from a calendar record taken as it stands (local time).
uint8_t* UdfTimestampFromSystemTime(uint8_t* field, const SYSTEMTIME& time, int32_t zone);

// The Type and Time Zone field: type 1 (local time), the zone in 12 bits.
uint16_t UdfTypeAndTimeZone(int32_t zone);
