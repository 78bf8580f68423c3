/*
 * Builds in memory the image that a plan describes and compares a written image with it. The
 * plan's sector map drives the assembly: each extent goes to its own first sector in a string that
 * starts as zeros, so gaps and padding need no step of their own. The comparison blanks the
 * time-dependent ranges in copies of both images and then looks for the first difference. The plan
 * must be complete beforehand, since its map, nodes and sizes are read as they stand.
 */
#include "support/reference_image.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "support/byte_compare.h"
#include "support/fixture_tree.h"

namespace testsupport {

namespace {

// ECMA-167 3/10.1: Volume Set Identifier of the Primary Volume Descriptor.
constexpr uint64_t UDF_PVD_VOLUME_SET_ID = 72;
constexpr uint64_t UDF_PVD_VOLUME_SET_ID_LENGTH = 128;
// ECMA-167 3/7.2: Tag Checksum and Descriptor CRC.
constexpr uint64_t TAG_CHECKSUM = 4;
constexpr uint64_t TAG_CRC = 8;

// The image must already be large enough for the sector offset plus the bytes: memcpy checks
// nothing and the string does not grow. Data that ends inside a sector leaves the zeros after it
// as padding.
void Put(std::string& image, uint64_t sector, const uint8_t* data, uint64_t bytes)
{
    std::memcpy(image.data() + sector * SECTOR_SIZE, data, size_t(bytes));
}

}  // namespace

std::vector<ByteRange> TimeDependentRanges(const CImageBuilder& image)
{
    std::vector<ByteRange> ranges;
    if (!image.m_bUdf)
        return ranges;
    for (uint64_t sector : {uint64_t(image.SectorOf(EXTENT_MAIN_VDS)), uint64_t(image.SectorOf(EXTENT_RESERVE_VDS))}) {
        const uint64_t base = sector * SECTOR_SIZE;
        // A new identifier changes the CRC, and the CRC bytes enter the tag checksum, so all three
        // must be left out. For a descriptor at byte B these are B+4, B+8 to B+9 and B+72 to
        // B+199.
        ranges.push_back({base + TAG_CHECKSUM, 1});
        ranges.push_back({base + TAG_CRC, 2});
        ranges.push_back({base + UDF_PVD_VOLUME_SET_ID, UDF_PVD_VOLUME_SET_ID_LENGTH});
    }
    return ranges;
}

uint32_t MetadataFileSector(const CImageBuilder& image)
{
    for (const SectorExtent& extent : image.m_sectorMap)
        if (extent.kind == EXTENT_METADATA_FILE)
            return extent.nFirst;
    return 0;
}

std::string AssembleReferenceImage(const CImageBuilder& image,
                                   const std::function<std::string(const CFileEntry&)>& fileData)
{
    std::string out(size_t(image.GetImageBytes()), '\0');
    std::vector<uint8_t> buffer(image.GetExtentBufferBytes());
    for (const SectorExtent& extent : image.m_sectorMap) {
        if (extent.kind == EXTENT_ZERO)
            continue;
        if (extent.kind == EXTENT_METADATA_FILE) {
            // The mirror's blocks again, as assembled before it.
            const size_t from = size_t(image.m_nMetadataStart) * SECTOR_SIZE;
            // Depends on the order of the map: blocks not yet assembled at this point would be
            // copied as zeros.
            const size_t bytes = size_t(extent.nCount) * SECTOR_SIZE;
            std::memmove(out.data() + size_t(extent.nFirst) * SECTOR_SIZE, out.data() + from, bytes);
            continue;
        }
        if (extent.kind == EXTENT_FILE_DATA) {
            const CFileEntry& file = *extent.pNode;
            // An empty function, the default, tests false and selects the bytes on disk.
            const std::string data = fileData ? fileData(file) : ReadWholeFile(file.GetPath());
            Put(out, extent.nFirst, reinterpret_cast<const uint8_t*>(data.data()), data.size());
            continue;
        }
        // One buffer serves every extent, so bytes of an earlier one must not show through where a
        // builder writes less.
        std::fill(buffer.begin(), buffer.end(), 0);
        EXPECT_TRUE(image.BuildExtent(extent, buffer.data())) << "extent at sector " << extent.nFirst;
        Put(out, extent.nFirst, buffer.data(), uint64_t(extent.nCount) * SECTOR_SIZE);
    }
    return out;
}

std::string CompareWithReference(const CImageBuilder& image, const std::string& actual, const std::string& reference)
{
    std::string a = actual;
    std::string r = reference;
    for (const ByteRange& range : TimeDependentRanges(image)) {
        for (uint64_t i = range.offset; i < range.offset + range.length; ++i) {
            // Each string has its own bound because a faulty image may be shorter than the
            // reference.
            if (i < a.size())
                a[size_t(i)] = 0;
            if (i < r.size())
                r[size_t(i)] = 0;
        }
    }
    const std::string diff = DescribeFirstDifference(r, a);
    if (diff.empty())
        return "";
    // The description is only text, so the position is searched again. If one image is a prefix of
    // the other, this stops at the shorter length.
    size_t at = 0;
    while (at < a.size() && at < r.size() && a[at] == r[at])
        ++at;
    return "image differs from its plan in sector " + std::to_string(at / SECTOR_SIZE) + ": " + diff;
}

const CFileEntry* FindNode(const CImageBuilder& image, const std::string& relative)
{
    // The leading slash keeps whole names apart: "b.txt" matches "/src/b.txt" but not
    // "/src/ab.txt".
    const std::string suffix = "/" + relative;
    auto matches = [&](const CFileEntry* e) {
        return e->GetPath().size() >= suffix.size() &&
               e->GetPath().compare(e->GetPath().size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const CFileEntry* e : image.m_files)
        if (matches(e))
            return e;
    for (const CFileEntry* e : image.m_dirs)
        if (matches(e))
            return e;
    return nullptr;
}

const char* KindName(int kind)
{
    switch (kind) {
    case FS_JOLIET:
        return "joliet";
    case FS_UDF_BRIDGE:
        return "bridge";
    case FS_UDF:
        return "udf";
    case FS_UDF250:
        return "udf250";
    default:
        return "unknown kind";
    }
}

}  // namespace testsupport
