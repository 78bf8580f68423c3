// The builders behind each kind of extent of the sector map, and the words
// for each kind.
#include "layout/extent_kinds.h"

#include <string>

#include "iso9660/directory_record.h"
#include "iso9660/hierarchy.h"
#include "iso9660/iso_builder.h"
#include "iso9660/path_table.h"
#include "layout/planner.h"
#include "platform/check.h"
#include "udf/udf_builder.h"

namespace {

// A node's path below the source folder; "the root" for the root.
CString RelativeName(const ImagePlan& image, const CFileEntry* entry)
{
    if (entry == &image.m_root)
        return "the root";
    const CString root = image.m_root.GetTreePath();
    const CString path = entry->GetTreePath();
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0)
        return path.substr(root.size() + (root.empty() || root.back() != '/' ? 1 : 0));
    return path;
}

}  // namespace

BOOL CLayoutPlanner::BuildExtent(const SectorExtent& extent, uint8_t* buffer) const
{
    auto slice = [buffer](uint32_t i) { return buffer + size_t(i) * SECTOR_SIZE; };
    const CFileEntry* node = extent.pNode;
    const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
    const CIsoBuilder iso(*this);
    const CUdfBuilder udf(*this);
    switch (extent.kind) {
    case EXTENT_PRIMARY_DESCRIPTOR:
        iso.BuildIsoPvd(buffer);
        return TRUE;
    case EXTENT_JOLIET_DESCRIPTOR:
        iso.BuildJolietSvd(buffer);
        return TRUE;
    case EXTENT_SET_TERMINATOR:
        iso.BuildTerminator(buffer);
        return TRUE;
    case EXTENT_PATH_TABLE_L:
    case EXTENT_PATH_TABLE_M: {
        const int bytes =
            BuildPathTable(m_dirs, h, extent.kind == EXTENT_PATH_TABLE_L ? PATH_TABLE_L : PATH_TABLE_M, buffer);
        return bytes >= 0 && uint32_t(bytes) == this->*h.pPathTableSize;
    }
    case EXTENT_DIRECTORY: {
        if (!m_bRockRidge || extent.hierarchy != HIERARCHY_ISO)
            return SectorsFor(BuildDirectoryExtent(*node, h, buffer, SECTOR_SIZE)) == extent.nCount;
        // The continuation areas follow the extent.
        RockRidgeRecords rr;
        rr.bRational = m_bRationalRock != FALSE;
        rr.space.nFirstSector = extent.nFirst + extent.nCount;
        return SectorsFor(BuildDirectoryExtent(*node, h, buffer, SECTOR_SIZE, &rr)) == extent.nCount;
    }
    case EXTENT_SUSP_CONTINUATION: {
        RockRidgeRecords rr;
        rr.bRational = m_bRationalRock != FALSE;
        rr.space.nFirstSector = extent.nFirst;
        rr.space.pBuffer = buffer;
        BuildDirectoryExtent(*node, h, nullptr, SECTOR_SIZE, &rr);
        return SectorsFor(rr.space.nUsed) == extent.nCount;
    }
    case EXTENT_RECOGNITION:
        udf.BuildBea01(slice(0));
        if (m_bMetadata)
            udf.BuildNsr03(slice(1));
        else
            udf.BuildNsr02(slice(1));
        udf.BuildTea01(slice(2));
        return TRUE;
    case EXTENT_MAIN_VDS:
    case EXTENT_RESERVE_VDS: {
        static_assert(VDS_DESCRIPTORS == 6, "the six descriptors of a sequence");
        const uint32_t at = extent.nFirst;
        udf.BuildUdfPvd(slice(0), at);
        udf.BuildImplUseVd(slice(1), at + 1);
        udf.BuildPartitionDesc(slice(2), at + 2);
        udf.BuildLogicalVolumeDesc(slice(3), at + 3);
        udf.BuildUnallocSpaceDesc(slice(4), at + 4);
        udf.BuildTerminatingDesc(slice(5), at + 5);
        return TRUE;
    }
    case EXTENT_INTEGRITY:
        udf.BuildIntegrityDesc(slice(0), extent.nFirst);
        udf.BuildTerminatingDesc(slice(1), extent.nFirst + 1);
        return TRUE;
    case EXTENT_ANCHOR:
        udf.BuildAnchor(buffer, extent.nFirst);
        return TRUE;
    case EXTENT_FILE_SET: {
        // Inside the partition (or the metadata partition) the descriptors
        // record block numbers.
        const uint32_t block = extent.nFirst - m_nMetadataStart;
        udf.BuildFileSetDesc(slice(0), block);
        udf.BuildTerminatingDesc(slice(1), block + 1);
        return TRUE;
    }
    case EXTENT_FILE_ENTRY:
        if (m_bMetadata)
            node->BuildExtendedFileEntry(buffer, SECTOR_SIZE);
        else
            node->BuildFileEntry(buffer, SECTOR_SIZE,
                                 !m_bRockRidge      ? POSIX_RECORD_NONE
                                 : m_bRationalRock ? POSIX_RECORD_RATIONAL
                                                   : POSIX_RECORD_AS_FOUND);
        return TRUE;
    case EXTENT_IDENTIFIERS:
        return node->BuildDirectoryStream(buffer, SECTOR_SIZE, m_bMetadata != FALSE) == node->m_nUdfSize;
    case EXTENT_METADATA_FILE_ENTRY:
        udf.BuildMetadataFileEntry(buffer, extent.nFirst - m_nPartitionStart, false);
        return TRUE;
    case EXTENT_MIRROR_FILE_ENTRY:
        udf.BuildMetadataFileEntry(buffer, extent.nFirst - m_nPartitionStart, true);
        return TRUE;
    case EXTENT_METADATA_FILE:
        // Not built whole: the writer emits the mirror's extents again.
        break;
    case EXTENT_ZERO:
    case EXTENT_FILE_DATA:
        break;
    }
    INTERNAL_FAILURE("no builder for this extent");
}

uint64_t RecordedSector(const ImagePlan& image, const SectorExtent& extent)
{
    const CFileEntry* node = extent.pNode;
    const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
    const uint64_t start = image.m_nPartitionStart;
    const uint64_t metadata = image.m_nMetadataStart;
    switch (extent.kind) {
    case EXTENT_PATH_TABLE_L:
        return image.*h.pPathTableL;
    case EXTENT_PATH_TABLE_M:
        return image.*h.pPathTableM;
    case EXTENT_DIRECTORY:
        return node->*h.pLocation;
    case EXTENT_MAIN_VDS:
        return image.m_nMainVds;
    case EXTENT_RESERVE_VDS:
        return image.m_nReserveVds;
    case EXTENT_INTEGRITY:
        return image.m_nIntegrity;
    case EXTENT_FILE_SET:
        return metadata;
    case EXTENT_FILE_ENTRY:
        return metadata + node->m_nUdfIcbBlock;
    case EXTENT_IDENTIFIERS:
        return metadata + node->m_nUdfDataBlock;
    case EXTENT_MIRROR_FILE_ENTRY:
        return start;  // the map's Metadata Mirror File Location, block 0
    case EXTENT_METADATA_FILE_ENTRY:
        return start + image.m_nMetadataEntryBlock;
    case EXTENT_METADATA_FILE:
        return start + image.m_nMetadataBlock;
    case EXTENT_FILE_DATA:
        return image.m_bUdf ? start + node->m_nUdfDataBlock : node->m_nIsoLocation;
    case EXTENT_SUSP_CONTINUATION:
        return uint64_t(node->*h.pLocation) + SectorsFor(node->*h.pSize);
    default:
        return extent.nFirst;
    }
}

CString DescribeExtent(const ImagePlan& image, const SectorExtent& extent)
{
    const CFileEntry* node = extent.pNode;
    const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
    switch (extent.kind) {
    case EXTENT_ZERO:
        return "zero";
    case EXTENT_PRIMARY_DESCRIPTOR:
        return "primary volume descriptor";
    case EXTENT_JOLIET_DESCRIPTOR:
        return "Joliet supplementary volume descriptor";
    case EXTENT_SET_TERMINATOR:
        return "volume descriptor set terminator";
    case EXTENT_PATH_TABLE_L:
    case EXTENT_PATH_TABLE_M:
        return CString(h.pszName) + " path table " + (extent.kind == EXTENT_PATH_TABLE_L ? "L" : "M") + " (" +
               std::to_string(image.*h.pPathTableSize) + " bytes)";
    case EXTENT_DIRECTORY:
        return CString(h.pszName) + " directory extent of " + RelativeName(image, node);
    case EXTENT_RECOGNITION:
        return image.m_bMetadata ? "UDF volume recognition sequence (BEA01, NSR03, TEA01)"
                                 : "UDF volume recognition sequence (BEA01, NSR02, TEA01)";
    case EXTENT_MAIN_VDS:
        return "UDF main volume descriptor sequence";
    case EXTENT_RESERVE_VDS:
        return "UDF reserve volume descriptor sequence";
    case EXTENT_INTEGRITY:
        return "UDF integrity descriptor, terminating descriptor";
    case EXTENT_ANCHOR:
        return "UDF anchor volume descriptor pointer";
    case EXTENT_FILE_SET:
        return image.m_bMetadata ? "UDF file set descriptor, terminating descriptor (metadata blocks 0, 1)"
                                 : "UDF file set descriptor, terminating descriptor (blocks 0, 1)";
    case EXTENT_MIRROR_FILE_ENTRY:
        return "UDF metadata mirror file, Extended File Entry (block 0; its content blocks " +
               std::to_string(METADATA_CONTENT_BLOCK) + "-" +
               std::to_string(uint64_t(METADATA_CONTENT_BLOCK) + image.m_nMetadataBlocks - 1) +
               ", metadata blocks 0-" + std::to_string(uint64_t(image.m_nMetadataBlocks) - 1) + ")";
    case EXTENT_METADATA_FILE_ENTRY:
        return "UDF metadata file, Extended File Entry (block " + std::to_string(image.m_nMetadataEntryBlock) + ")";
    case EXTENT_METADATA_FILE:
        return "UDF metadata file content (blocks " + std::to_string(image.m_nMetadataBlock) + "-" +
               std::to_string(uint64_t(image.m_nMetadataBlock) + image.m_nMetadataBlocks - 1) +
               ", metadata blocks 0-" + std::to_string(uint64_t(image.m_nMetadataBlocks) - 1) +
               ": the blocks of sectors " + std::to_string(image.m_nMetadataStart) + "-" +
               std::to_string(uint64_t(image.m_nMetadataStart) + image.m_nMetadataBlocks - 1) + " again)";
    case EXTENT_FILE_ENTRY: {
        CString text = CString(image.m_bMetadata ? "UDF Extended File Entry of " : "UDF File Entry of ") +
                       RelativeName(image, node) + (image.m_bMetadata ? " (metadata block " : " (block ") +
                       std::to_string(node->m_nUdfIcbBlock) + ", unique id " + std::to_string(node->m_nUniqueId);
        if (node->IsDirectory())
            text += ", link count " + std::to_string(node->m_nLinkCount);
        return text + ")";
    }
    case EXTENT_IDENTIFIERS:
        return "UDF identifier stream of " + RelativeName(image, node) +
               (image.m_bMetadata ? " (metadata block " : " (block ") + std::to_string(node->m_nUdfDataBlock) + "; " +
               std::to_string(node->m_nUdfSize) + " bytes)";
    case EXTENT_SUSP_CONTINUATION:
        return "Rock Ridge continuation areas of " + RelativeName(image, node);
    case EXTENT_FILE_DATA: {
        CString text = "data of " + RelativeName(image, node) + " (" + std::to_string(node->m_nUdfSize) + " bytes";
        if (image.m_bUdf)
            text += ", block " + std::to_string(node->m_nUdfDataBlock);
        return text + ")";
    }
    }
    return CString();
}
