// UDF File Entries (ECMA-167 4/14.9, OSTA UDF 2.3.6) with their extended
// attributes (ECMA-167 4/14.10, OSTA UDF 3.3.4) and short allocation
// descriptors (ECMA-167 4/14.14.1).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/file_entry.h"
#include "core/layout_limits.h"
#include "udf/file_structure_fields.h"

// Fixed part and extended attribute space of every File Entry.
constexpr uint32_t UDF_FE_FIXED_LENGTH = FE_EXTENDED_ATTRIBUTES;
constexpr uint32_t UDF_FE_EA_LENGTH = 132;
constexpr uint32_t UDF_FE_ALLOCATION_DESCRIPTORS = UDF_FE_FIXED_LENGTH + UDF_FE_EA_LENGTH;  // 308

// The ICB Tag Flags of every File Entry: short allocation descriptors,
// non-relocatable, archive, contiguous.
constexpr uint16_t UDF_ICB_FLAGS = 0x0230;
constexpr uint8_t UDF_FILE_TYPE_DIRECTORY = 4;
constexpr uint8_t UDF_FILE_TYPE_BYTES = 5;
constexpr uint8_t UDF_FILE_TYPE_SYMLINK = 12;
// Permissions (ECMA-167 4/14.9.5): read and execute for owner, group and
// others on a folder; read on a file.
constexpr uint32_t UDF_PERMISSIONS_DIRECTORY = 0x14A5;
constexpr uint32_t UDF_PERMISSIONS_FILE = 0x1084;

// ECMA-167 4/14.9.5 Permissions of POSIX permission bits (read, write,
// execute of owner, group and others), and the ICB Tag Flags (4/14.6.8) of
// their set-user-id, set-group-id and sticky bits.
uint32_t UdfPermissions(uint32_t mode);
uint16_t UdfSpecialModeFlags(uint32_t mode);

static_assert(UDF_FE_ALLOCATION_DESCRIPTORS + UDF_MAX_ALLOCATION_DESCRIPTORS * UDF_SHORT_AD_SIZE <= 2048,
              "a File Entry with the most allocation descriptors fits in its block");
static_assert(UDF_FE_ALLOCATION_DESCRIPTORS + (UDF_MAX_ALLOCATION_DESCRIPTORS + 1) * UDF_SHORT_AD_SIZE > 2048,
              "UDF_MAX_ALLOCATION_DESCRIPTORS is the most that fit");
static_assert(UDF_MAX_EXTENT % 2048 == 0 && UDF_MAX_EXTENT < (uint64_t(1) << 30),
              "extents are whole blocks and fit the 30-bit extent length");

// Length of a File Entry with the given number of allocation descriptors.
constexpr uint32_t UdfFileEntryLength(uint32_t adCount)
{
    return UDF_FE_ALLOCATION_DESCRIPTORS + UDF_SHORT_AD_SIZE * adCount;
}

// The largest file whose File Entry stays within one 2048-byte block.
constexpr uint64_t UDF_MAX_FILE_SIZE = UDF_MAX_ALLOCATION_DESCRIPTORS * UDF_MAX_EXTENT;
static_assert(UDF_MAX_FILE_SIZE == 233001531392ull);

// The Extended File Entry of UDF 2.50 (ECMA-167 4/14.17): no extended
// attributes; a folder's stream is in the metadata partition with the entry
// (short allocation descriptors), a file's data in the physical partition
// (long allocation descriptors, ECMA-167 4/14.14.2).
constexpr uint32_t UDF_EFE_ALLOCATION_DESCRIPTORS = EFE_EXTENDED_ATTRIBUTES;  // 216
constexpr uint32_t UDF_MAX_LONG_ALLOCATION_DESCRIPTORS = (2048 - UDF_EFE_ALLOCATION_DESCRIPTORS) / UDF_LONG_AD_SIZE;
static_assert(UDF_MAX_LONG_ALLOCATION_DESCRIPTORS == 114);
// The largest file of a UDF 2.50 image: 114 extents.
constexpr uint64_t UDF250_MAX_FILE_SIZE = UDF_MAX_LONG_ALLOCATION_DESCRIPTORS * UDF_MAX_EXTENT;
static_assert(UDF250_MAX_FILE_SIZE == 122406334464ull);

// The fields every Extended File Entry records: its ICB tag, owner and
// permissions, link count, lengths, the four times (one timestamp), the
// implementation identifier and unique id; no extended attributes. The
// caller adds the allocation descriptors and the tag.
struct UdfExtendedEntryHead {
    uint8_t nFileType;
    uint16_t nIcbFlags;
    uint32_t nPermissions;
    uint16_t nLinkCount;
    uint64_t nInformationLength;
    uint64_t nBlocksRecorded;
    const uint8_t* pTimestamp;  // UDF_TIMESTAMP_SIZE bytes
    uint64_t nUniqueId;
};
void BuildExtendedEntryHead(uint8_t* buffer, const UdfExtendedEntryHead& head);

// The bytes a stored link's target takes as ECMA-167 4/14.16 path
// components ("/" a root component, "." and ".." their own, empty
// components dropped), written at dest when it is not null. 0 when a
// component's identifier would exceed 255 bytes.
uint32_t BuildPathComponents(std::string_view target, uint8_t* dest);

// The most bytes of path components a link's File Entry holds (they are
// recorded in it, ECMA-167 4/14.6.8 allocation type 3).
constexpr uint32_t UDF_MAX_EMBEDDED_LENGTH = 2048 - UDF_FE_ALLOCATION_DESCRIPTORS;

// The node's File Entry in the zeroed block; returns its length. A file's
// data is recorded as blocks of the partition that begins at sector
// partitionStart. With a record other than POSIX_RECORD_NONE the entry
// carries the node's owners and permissions (RecordedPosixOf) instead of
// "unknown".
uint32_t BuildFileEntry(const CFileEntry& node, uint32_t partitionStart, uint8_t* buffer, uint32_t blockSize,
                        PosixRecord record = POSIX_RECORD_NONE);
// UDF 2.50: the Extended File Entry (ECMA-167 4/14.17) of the node in the
// metadata partition, its data in the physical partition that begins at
// sector partitionStart.
uint32_t BuildExtendedFileEntry(const CFileEntry& node, uint32_t partitionStart, uint8_t* buffer,
                                uint32_t blockSize);
