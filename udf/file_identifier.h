// UDF File Identifier Descriptors (ECMA-167 4/14.4, OSTA UDF 2.3.4) and the
// directory streams made of them. The planner sizes the streams with the
// same length rule that the builder writes by.
#pragma once

#include <cstdint>

#include "core/file_entry.h"
#include "core/layout_limits.h"
#include "udf/file_structure_fields.h"

// The fixed part of a File Identifier Descriptor, up to the implementation
// use and the identifier.
constexpr uint32_t UDF_FID_FIXED_LENGTH = FID_IMPLEMENTATION_USE;

// File Characteristics (ECMA-167 4/14.4.3).
constexpr uint8_t UDF_FID_HIDDEN = 0x01;
constexpr uint8_t UDF_FID_DIRECTORY = 0x02;
constexpr uint8_t UDF_FID_DELETED = 0x04;
constexpr uint8_t UDF_FID_PARENT = 0x08;

// Padded length of a File Identifier Descriptor with an identifier of the
// given byte length (0 for the parent identifier: 40 bytes).
constexpr uint32_t UdfFidLength(uint32_t identifierLength)
{
    return (UDF_FID_FIXED_LENGTH + identifierLength + 3) & ~uint32_t(3);
}

// Length of a folder's directory stream: its parent identifier and one
// identifier per child, packed without gaps.
uint64_t UdfDirectoryStreamLength(const CFileEntry& folder);

// The node's File Identifier Descriptor at dest (its parent identifier with
// bParent); returns its padded length. With metadataPartition, the
// identifier of UDF 2.50: descriptor version 3, the entry in the metadata
// partition.
uint16_t BuildFid(const CFileEntry& node, uint8_t* dest, uint32_t icbLength, uint32_t tagLocation, BOOL bParent,
                  bool metadataPartition = false);
// The folder's directory stream (0 for a file); returns its length.
uint32_t BuildDirectoryStream(const CFileEntry& node, uint8_t* buffer, uint32_t blockSize,
                              bool metadataPartition = false);
