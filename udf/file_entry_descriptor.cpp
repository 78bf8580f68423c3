// The File Entry of a folder or file (ECMA-167 4/14.9), one block per entry,
// with the two implementation-use extended attributes that OSTA UDF 1.02
// 3.3.4.5 gives every entry on DVD media, and the short allocation
// descriptors of its data.
#include "udf/file_entry_descriptor.h"

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "core/encoded_string.h"
#include "core/file_entry.h"
#include "core/image_plan.h"
#include "core/link_target.h"
#include "platform/check.h"
#include "udf/descriptor_tag.h"
#include "udf/file_structure_fields.h"

namespace {

constexpr uint32_t OWNER_UNKNOWN = 0xFFFFFFFF;  // OSTA UDF 2.3.6.3

// OSTA UDF 2.1.1: the compression ids of OSTA CS0.
constexpr int CS0_ID_8_BIT = 8;
constexpr int CS0_ID_16_BIT = 16;

// The implementation attributes follow the extended attribute header.
constexpr int EA_FIRST_ATTRIBUTE = int(UDF_EXTENDED_ATTRIBUTE_HEADER_LENGTH);

// OSTA UDF 3.3.4.5.1.1: the free extended attribute space, header checksum
// and two bytes of free space.
constexpr char FREE_EA_SPACE[] = "*UDF FreeEASpace";
constexpr uint32_t FREE_EA_SPACE_USE_LENGTH = 4;
// OSTA UDF 3.3.4.5.1.2: DVD copy management, header checksum, CGMS info,
// data structure type and protection system information.
constexpr char DVD_CGMS_INFO[] = "*UDF DVD CGMS Info";
constexpr uint32_t DVD_CGMS_INFO_USE_LENGTH = 8;

constexpr uint32_t FREE_EA_SPACE_LENGTH = IUEA_HEADER_LENGTH + FREE_EA_SPACE_USE_LENGTH;  // 52
constexpr uint32_t DVD_CGMS_INFO_LENGTH = IUEA_HEADER_LENGTH + DVD_CGMS_INFO_USE_LENGTH;  // 56
static_assert(EA_FIRST_ATTRIBUTE + FREE_EA_SPACE_LENGTH + DVD_CGMS_INFO_LENGTH == UDF_FE_EA_LENGTH);

// Writes one implementation-use attribute with an empty implementation use
// and returns its length.
uint32_t BuildImplUseAttribute(uint8_t* attribute, const char* identifier, uint32_t useLength)
{
    PutLE32(attribute + IUEA_ATTRIBUTE_TYPE, IUEA_TYPE);
    attribute[IUEA_ATTRIBUTE_SUBTYPE] = IUEA_SUBTYPE;
    const uint32_t length = IUEA_HEADER_LENGTH + useLength;
    PutLE32(attribute + IUEA_ATTRIBUTE_LENGTH, length);
    PutLE32(attribute + IUEA_IMPLEMENTATION_USE_LENGTH, useLength);
    uint8_t suffix[REGID_SUFFIX_SIZE];
    UdfSetUdfIdSuffix(suffix);
    UdfSetEntityId(attribute + IUEA_IMPLEMENTATION_IDENTIFIER, identifier, suffix);
    // OSTA UDF 3.3.4.5.1: the header checksum opens the implementation use.
    uint16_t checksum = 0;
    for (int i = 0; i < IUEA_HEADER_LENGTH; ++i)
        checksum = uint16_t(checksum + attribute[i]);
    PutLE16(attribute + IUEA_IMPLEMENTATION_USE, checksum);
    return length;
}

void BuildExtendedAttributes(uint8_t* space, uint32_t location)
{
    PutLE32(space + EAH_IMPLEMENTATION_ATTRIBUTES_LOCATION, EA_FIRST_ATTRIBUTE);
    PutLE32(space + EAH_APPLICATION_ATTRIBUTES_LOCATION, UDF_FE_EA_LENGTH);  // none
    UdfSetTag(space, UDF_TAG_EXTENDED_ATTRIBUTE_HEADER, location, UDF_EXTENDED_ATTRIBUTE_HEADER_LENGTH);

    uint8_t* attribute = space + EA_FIRST_ATTRIBUTE;
    attribute += BuildImplUseAttribute(attribute, FREE_EA_SPACE, FREE_EA_SPACE_USE_LENGTH);
    BuildImplUseAttribute(attribute, DVD_CGMS_INFO, DVD_CGMS_INFO_USE_LENGTH);
}

}  // namespace

uint32_t BuildPathComponents(std::string_view target, uint8_t* dest)
{
    uint32_t total = 0;
    auto component = [&](uint8_t type, std::string_view name) {
        int identifier = 0;
        if (!name.empty()) {
            // OSTA CS0 with 8-bit units where every character allows them.
            const CString text(name);
            const CUcs2String units(text);
            int id = CS0_ID_8_BIT;
            for (int i = 0; i < units.GetLength(); ++i)
                if (units.GetBuffer()[2 * i] != 0)  // big-endian: the high byte
                    id = CS0_ID_16_BIT;
            identifier = CDString::EncodeUcs2(units.GetLength(), id, units.GetBuffer(), nullptr);
            if (identifier > int(PC_MAX_IDENTIFIER))
                return false;
            if (dest)
                CDString::EncodeUcs2(units.GetLength(), id, units.GetBuffer(), dest + total + PC_COMPONENT_IDENTIFIER);
        }
        if (dest) {
            dest[total + PC_COMPONENT_TYPE] = type;
            dest[total + PC_LENGTH_OF_COMPONENT_IDENTIFIER] = uint8_t(identifier);
            PutLE16(dest + total + PC_COMPONENT_FILE_VERSION_NUMBER, 0);
        }
        total += PC_COMPONENT_IDENTIFIER + uint32_t(identifier);
        return true;
    };
    const bool fits = ForEachLinkComponent(target, [&](LinkComponent kind, std::string_view name) {
        return component(kind == LinkComponent::ROOT      ? PC_TYPE_ROOT
                         : kind == LinkComponent::CURRENT ? PC_TYPE_CURRENT
                         : kind == LinkComponent::PARENT  ? PC_TYPE_PARENT
                                                          : PC_TYPE_NAME,
                         name);
    });
    return fits ? total : 0;
}

uint32_t UdfPermissions(uint32_t mode)
{
    // Execute, write and read are the low three bits of each class, as in
    // POSIX.
    return ((mode & 07) << FE_PERM_OTHER_SHIFT) | (((mode >> 3) & 07) << FE_PERM_GROUP_SHIFT) |
           (((mode >> 6) & 07) << FE_PERM_OWNER_SHIFT);
}

uint16_t UdfSpecialModeFlags(uint32_t mode)
{
    return uint16_t(((mode & 04000) ? ICB_FLAG_SETUID : 0) | ((mode & 02000) ? ICB_FLAG_SETGID : 0) |
                    ((mode & 01000) ? ICB_FLAG_STICKY : 0));
}

uint32_t BuildFileEntry(const CFileEntry& node, uint32_t partitionStart, uint8_t* buffer, uint32_t blockSize,
                        PosixRecord record)
{
    INTERNAL_CHECK(blockSize >= UdfFileEntryLength(1));
    std::memset(buffer, 0, blockSize);

    PutLE32(buffer + FE_ICB_PRIOR_DIRECT_ENTRIES, 0);
    PutLE16(buffer + FE_ICB_STRATEGY_TYPE, ICB_STRATEGY_4);
    PutLE16(buffer + FE_ICB_STRATEGY_PARAMETER, 0);
    PutLE16(buffer + FE_ICB_MAX_ENTRIES, 1);
    buffer[FE_ICB_FILE_TYPE] = node.m_bDirectory ? UDF_FILE_TYPE_DIRECTORY : UDF_FILE_TYPE_BYTES;
    uint16_t icbFlags = UDF_ICB_FLAGS;
    if (record == POSIX_RECORD_NONE) {
        PutLE32(buffer + FE_UID, OWNER_UNKNOWN);
        PutLE32(buffer + FE_GID, OWNER_UNKNOWN);
        PutLE32(buffer + FE_PERMISSIONS, node.m_bDirectory ? UDF_PERMISSIONS_DIRECTORY : UDF_PERMISSIONS_FILE);
    } else {
        const RecordedPosix posix = RecordedPosixOf(node, record);
        PutLE32(buffer + FE_UID, posix.nUid);
        PutLE32(buffer + FE_GID, posix.nGid);
        PutLE32(buffer + FE_PERMISSIONS, UdfPermissions(posix.nPermissions));
        icbFlags |= UdfSpecialModeFlags(posix.nPermissions);
    }
    PutLE16(buffer + FE_ICB_FLAGS, icbFlags);
    PutLE16(buffer + FE_FILE_LINK_COUNT, node.m_nLinkCount);
    PutLE64(buffer + FE_INFORMATION_LENGTH, node.m_nUdfSize);
    PutLE64(buffer + FE_LOGICAL_BLOCKS_RECORDED, (node.m_nUdfSize + blockSize - 1) / blockSize);

    UdfTimestampFromTime(buffer + FE_ACCESS_TIME, node.m_time, g_nTimeZoneMinutes);
    std::memcpy(buffer + FE_MODIFICATION_TIME, buffer + FE_ACCESS_TIME, UDF_TIMESTAMP_SIZE);
    std::memcpy(buffer + FE_ATTRIBUTE_TIME, buffer + FE_ACCESS_TIME, UDF_TIMESTAMP_SIZE);
    PutLE32(buffer + FE_CHECKPOINT, 1);
    UdfSetImplId(buffer + FE_IMPLEMENTATION_IDENTIFIER);
    PutLE64(buffer + FE_UNIQUE_ID, node.m_nUniqueId);
    PutLE32(buffer + FE_LENGTH_OF_EXTENDED_ATTRIBUTES, UDF_FE_EA_LENGTH);
    BuildExtendedAttributes(buffer + FE_EXTENDED_ATTRIBUTES, node.m_nUdfIcbBlock);

    if (node.IsSymlink()) {
        // The path components are recorded in the entry itself.
        const std::string_view target = node.Posix() ? node.Posix()->LinkTarget() : std::string_view();
        const uint32_t bytes = BuildPathComponents(target, nullptr);
        INTERNAL_CHECK(bytes <= blockSize - UDF_FE_ALLOCATION_DESCRIPTORS);
        buffer[FE_ICB_FILE_TYPE] = UDF_FILE_TYPE_SYMLINK;
        PutLE16(buffer + FE_ICB_FLAGS, uint16_t((icbFlags & ~ICB_FLAGS_AD_MASK) | ICB_AD_EMBEDDED));
        PutLE64(buffer + FE_INFORMATION_LENGTH, bytes);
        PutLE64(buffer + FE_LOGICAL_BLOCKS_RECORDED, 0);
        BuildPathComponents(target, buffer + UDF_FE_ALLOCATION_DESCRIPTORS);
        PutLE32(buffer + FE_LENGTH_OF_ALLOCATION_DESCRIPTORS, bytes);
        const uint32_t length = UDF_FE_ALLOCATION_DESCRIPTORS + bytes;
        UdfSetTag(buffer, UDF_TAG_FILE_ENTRY, node.m_nUdfIcbBlock, length);
        return length;
    }

    // Back-to-back extents of at most UDF_MAX_EXTENT bytes; always at least
    // one, of length 0 for an empty entry. The planner refuses a file that
    // needs more descriptors than the block holds; one that arrives all the
    // same is an internal error, raised before anything is written.
    const uint32_t room = std::min<uint32_t>(UDF_MAX_ALLOCATION_DESCRIPTORS,
                                             (blockSize - UDF_FE_ALLOCATION_DESCRIPTORS) / UDF_SHORT_AD_SIZE);
    INTERNAL_CHECK(UdfExtentCount(node.m_nUdfSize) <= room);
    int64_t remaining = int64_t(node.m_nUdfSize);
    uint32_t position = node.UdfContentBlock(partitionStart);
    uint32_t n = 0;
    do {
        const uint64_t length = remaining <= int64_t(UDF_MAX_EXTENT) ? uint64_t(remaining) : UDF_MAX_EXTENT;
        uint8_t* ad = buffer + UdfFileEntryLength(n);
        PutLE32(ad + SAD_EXTENT_LENGTH, uint32_t(length));
        PutLE32(ad + SAD_EXTENT_POSITION, position);
        ++n;
        remaining -= int64_t(UDF_MAX_EXTENT);
        position += uint32_t((length + blockSize - 1) / blockSize);
    } while (remaining > 0 && n < room);
    PutLE32(buffer + FE_LENGTH_OF_ALLOCATION_DESCRIPTORS, n * UDF_SHORT_AD_SIZE);

    const uint32_t length = UdfFileEntryLength(n);
    UdfSetTag(buffer, UDF_TAG_FILE_ENTRY, node.m_nUdfIcbBlock, length);
    return length;
}

void BuildExtendedEntryHead(uint8_t* buffer, const UdfExtendedEntryHead& head)
{
    PutLE32(buffer + FE_ICB_PRIOR_DIRECT_ENTRIES, 0);
    PutLE16(buffer + FE_ICB_STRATEGY_TYPE, ICB_STRATEGY_4);
    PutLE16(buffer + FE_ICB_STRATEGY_PARAMETER, 0);
    PutLE16(buffer + FE_ICB_MAX_ENTRIES, 1);
    buffer[FE_ICB_FILE_TYPE] = head.nFileType;
    PutLE16(buffer + FE_ICB_FLAGS, head.nIcbFlags);
    PutLE32(buffer + FE_UID, OWNER_UNKNOWN);
    PutLE32(buffer + FE_GID, OWNER_UNKNOWN);
    PutLE32(buffer + FE_PERMISSIONS, head.nPermissions);
    PutLE16(buffer + FE_FILE_LINK_COUNT, head.nLinkCount);
    PutLE64(buffer + FE_INFORMATION_LENGTH, head.nInformationLength);
    // No named streams: the object is the data.
    PutLE64(buffer + EFE_OBJECT_SIZE, head.nInformationLength);
    PutLE64(buffer + EFE_LOGICAL_BLOCKS_RECORDED, head.nBlocksRecorded);
    for (int field : {EFE_ACCESS_TIME, EFE_MODIFICATION_TIME, EFE_CREATION_TIME, EFE_ATTRIBUTE_TIME})
        std::memcpy(buffer + field, head.pTimestamp, UDF_TIMESTAMP_SIZE);
    PutLE32(buffer + EFE_CHECKPOINT, 1);
    UdfSetImplId(buffer + EFE_IMPLEMENTATION_IDENTIFIER);
    PutLE64(buffer + EFE_UNIQUE_ID, head.nUniqueId);
    PutLE32(buffer + EFE_LENGTH_OF_EXTENDED_ATTRIBUTES, 0);
}

uint32_t BuildExtendedFileEntry(const CFileEntry& node, uint32_t partitionStart, uint8_t* buffer, uint32_t blockSize)
{
    INTERNAL_CHECK(blockSize >= UDF_EFE_ALLOCATION_DESCRIPTORS + UDF_LONG_AD_SIZE);
    std::memset(buffer, 0, blockSize);
    uint8_t timestamp[UDF_TIMESTAMP_SIZE];
    UdfTimestampFromTime(timestamp, node.m_time, g_nTimeZoneMinutes);
    UdfExtendedEntryHead head{};
    head.nFileType = node.m_bDirectory ? UDF_FILE_TYPE_DIRECTORY : UDF_FILE_TYPE_BYTES;
    head.nPermissions = node.m_bDirectory ? UDF_PERMISSIONS_DIRECTORY : UDF_PERMISSIONS_FILE;
    head.nLinkCount = node.m_nLinkCount;
    head.nInformationLength = node.m_nUdfSize;
    head.pTimestamp = timestamp;
    head.nUniqueId = node.m_nUniqueId;
    uint8_t* ads = buffer + UDF_EFE_ALLOCATION_DESCRIPTORS;

    if (node.IsSymlink()) {
        // The path components are recorded in the entry itself.
        const std::string_view target = node.Posix() ? node.Posix()->LinkTarget() : std::string_view();
        const uint32_t bytes = BuildPathComponents(target, nullptr);
        INTERNAL_CHECK(bytes <= blockSize - UDF_EFE_ALLOCATION_DESCRIPTORS);
        head.nFileType = UDF_FILE_TYPE_SYMLINK;
        head.nIcbFlags = uint16_t((UDF_ICB_FLAGS & ~ICB_FLAGS_AD_MASK) | ICB_AD_EMBEDDED);
        head.nInformationLength = bytes;
        BuildExtendedEntryHead(buffer, head);
        BuildPathComponents(target, ads);
        PutLE32(buffer + EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS, bytes);
        const uint32_t length = UDF_EFE_ALLOCATION_DESCRIPTORS + bytes;
        UdfSetTag(buffer, UDF_TAG_EXTENDED_FILE_ENTRY, node.m_nUdfIcbBlock, length, UDF_DESCRIPTOR_VERSION_3);
        return length;
    }

    head.nBlocksRecorded = (node.m_nUdfSize + blockSize - 1) / blockSize;
    // Back-to-back extents of at most UDF_MAX_EXTENT bytes; always at least
    // one, of length 0 for an empty file. A folder's stream lies in the
    // metadata partition with the entry (short allocation descriptors), a
    // file's data in the physical partition (long ones). The planner
    // refuses a file that needs more descriptors than the block holds.
    const bool local = node.m_bDirectory != FALSE;
    const uint32_t adSize = local ? UDF_SHORT_AD_SIZE : UDF_LONG_AD_SIZE;
    head.nIcbFlags = uint16_t((UDF_ICB_FLAGS & ~ICB_FLAGS_AD_MASK) | (local ? ICB_AD_SHORT : ICB_AD_LONG));
    const uint32_t room = (blockSize - UDF_EFE_ALLOCATION_DESCRIPTORS) / adSize;
    INTERNAL_CHECK(UdfExtentCount(node.m_nUdfSize) <= room);
    uint64_t remaining = node.m_nUdfSize;
    uint32_t position = node.UdfContentBlock(partitionStart);
    uint32_t adBytes = 0;
    do {
        const uint64_t length = std::min(remaining, UDF_MAX_EXTENT);
        uint8_t* ad = ads + adBytes;
        static_assert(SAD_EXTENT_LENGTH == LAD_EXTENT_LENGTH && SAD_EXTENT_POSITION == LAD_LOGICAL_BLOCK_NUMBER);
        PutLE32(ad + LAD_EXTENT_LENGTH, uint32_t(length));
        PutLE32(ad + LAD_LOGICAL_BLOCK_NUMBER, position);
        if (!local)
            PutLE16(ad + LAD_PARTITION_REFERENCE_NUMBER, UDF_PHYSICAL_PARTITION);
        adBytes += adSize;
        remaining -= length;
        position += uint32_t((length + blockSize - 1) / blockSize);
    } while (remaining > 0 && adBytes / adSize < room);
    BuildExtendedEntryHead(buffer, head);
    PutLE32(buffer + EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS, adBytes);
    const uint32_t length = UDF_EFE_ALLOCATION_DESCRIPTORS + adBytes;
    UdfSetTag(buffer, UDF_TAG_EXTENDED_FILE_ENTRY, node.m_nUdfIcbBlock, length, UDF_DESCRIPTOR_VERSION_3);
    return length;
}
