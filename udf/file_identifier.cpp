// File Identifier Descriptors (ECMA-167 4/14.4) and a folder's directory
// stream: the parent identifier, then one identifier per child, packed
// without gaps and free to straddle block boundaries (OSTA UDF 2.3.4).
#include "udf/file_identifier.h"


#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "platform/check.h"
#include "udf/descriptor_tag.h"
#include "udf/file_structure_fields.h"

namespace {

// No implementation use: the identifier follows the fixed part.
constexpr int FID_FILE_IDENTIFIER = FID_IMPLEMENTATION_USE;

}  // namespace

// Adds up the same UdfFidLength values that BuildFid returns, so the total has to match the offset
// at which BuildDirectoryStream ends. An empty folder gives 40 bytes; one child with a 5-byte name
// adds (38 + 5 + 3) & ~3 = 44, making 84.
uint64_t UdfDirectoryStreamLength(const CFileEntry& folder)
{
    uint64_t length = UdfFidLength(0);
    for (const CFileEntry* child : folder.m_children)
        length += UdfFidLength(uint32_t(child->GetDNameLength()));
    return length;
}

// Padding after the identifier is not cleared here, so dest should already be zeroed.
uint16_t BuildFid(const CFileEntry& node, uint8_t* dest, uint32_t icbLength, uint32_t tagLocation, BOOL bParent,
                  bool metadataPartition)
{
    PutLE16(dest + FID_FILE_VERSION_NUMBER, 1);
    uint8_t characteristics = 0;
    if (node.m_bDirectory)
        characteristics |= UDF_FID_DIRECTORY;
    if (node.m_bDirectory && bParent)
        characteristics |= UDF_FID_PARENT;
    // The bits combine: a hidden child folder gets 0x03, a visible parent identifier 0x0A.
    if (node.m_bHidden)
        characteristics |= UDF_FID_HIDDEN;
    dest[FID_FILE_CHARACTERISTICS] = characteristics;
    PutLE32(dest + FID_ICB_EXTENT_LENGTH, icbLength);
    PutLE32(dest + FID_ICB_BLOCK, node.m_nUdfIcbBlock);
    PutLE16(dest + FID_ICB_PARTITION, metadataPartition ? UDF_METADATA_PARTITION : UDF_PHYSICAL_PARTITION);
    PutLE16(dest + FID_ICB_FLAGS, 0);
    PutLE32(dest + FID_ICB_UNIQUE_ID, node.m_nUniqueId);
    PutLE16(dest + FID_LENGTH_OF_IMPLEMENTATION_USE, 0);

    uint32_t identifierLength = 0;
    if (!bParent) {
        // The planner's name check refuses identifiers that L_FI cannot hold.
        const uint32_t nameLength = uint32_t(node.GetDNameLength());
        INTERNAL_CHECK(nameLength <= UDF_MAX_IDENTIFIER_BYTES);
        // Tested again so that an overlong name is not written whatever the check does; the length
        // then stays 0.
        if (nameLength <= UDF_MAX_IDENTIFIER_BYTES)
            identifierLength = uint32_t(node.WriteDName(dest + FID_FILE_IDENTIFIER));
    }
    dest[FID_LENGTH_OF_FILE_IDENTIFIER] = uint8_t(identifierLength);

    const uint32_t length = UdfFidLength(identifierLength);
    // The tag comes last because its CRC is taken over descriptor bytes that must be final by
    // then.
    UdfSetTag(dest, UDF_TAG_FILE_IDENTIFIER, tagLocation, length,
              metadataPartition ? UDF_DESCRIPTOR_VERSION_3 : UDF_DESCRIPTOR_VERSION);
    return uint16_t(length);
}

uint32_t BuildDirectoryStream(const CFileEntry& node, uint8_t* buffer, uint32_t blockSize, bool metadataPartition)
{
    if (!node.m_bDirectory)
        return 0;
    // The root has no parent and therefore names itself as its own.
    const CFileEntry* parent = node.m_pParent ? node.m_pParent : &node;
    uint32_t offset = BuildFid(*parent, buffer, blockSize, node.UdfStreamBlock(), TRUE, metadataPartition);
    for (const CFileEntry* child : node.m_children) {
        // The tag records the block in which the identifier starts, even if it runs into the next
        // one. With 2048-byte blocks, offset 2100 gives the stream's first block plus 1.
        const uint32_t location = node.UdfStreamBlock() + offset / blockSize;
        offset += BuildFid(*child, buffer + offset, blockSize, location, FALSE, metadataPartition);
    }
    // Compares the bytes written with the size planned for the folder.
    INTERNAL_CHECK(offset == node.m_nUdfSize);
    return offset;
}
