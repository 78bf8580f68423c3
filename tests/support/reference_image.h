// A reference assembly of a planned image: every structure of the sector
// map built by its builder and put at the sector the map gives it (by
// location, not by the writer's running position), file data from the
// fixture files, zeros elsewhere. Comparing the writer's image with it shows any structure that
// landed anywhere but its planned place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/image_builder.h"

namespace testsupport {

// "joliet", "bridge" or "udf": the kind's name on the command line, for
// test traces and file names.
const char* KindName(int kind);

// Byte ranges that may differ between two builds of the same plan made at
// different moments: the random part of the UDF Volume Set Identifier in
// both Primary Volume Descriptors, with the tag checksum and CRC over it.
struct ByteRange {
    uint64_t offset;
    uint64_t length;
};
std::vector<ByteRange> TimeDependentRanges(const CImageBuilder& image);

// Assembles the planned image in memory. `fileData` returns the expected
// bytes of a file node (by default its bytes on disk).
std::string AssembleReferenceImage(const CImageBuilder& image,
                                   const std::function<std::string(const CFileEntry&)>& fileData = nullptr);

// The first sector of a UDF 2.50 image's Metadata File, whose blocks repeat
// its mirror's (0 when the image has none).
uint32_t MetadataFileSector(const CImageBuilder& image);

// Compares an image with the reference, ignoring TimeDependentRanges; "" when
// equal, else the sector and a hex dump of the first difference.
std::string CompareWithReference(const CImageBuilder& image, const std::string& actual,
                                 const std::string& reference);

// The node whose path ends in "/" + relative (relative to the source root).
const CFileEntry* FindNode(const CImageBuilder& image, const std::string& relative);

}  // namespace testsupport
