// The kinds of extent of the sector map, one row each: the builder that
// fills it and its words in the printed map. A new structure is one row
// here and one Place call in the planner.
#include "layout/extent_kinds.h"

#include <iterator>
#include <string>

#include "iso9660/directory_record.h"
#include "iso9660/hierarchy.h"
#include "iso9660/iso_builder.h"
#include "iso9660/path_table.h"
#include "layout/planner.h"
#include "platform/check.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_identifier.h"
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


// What each kind of extent does: its builder and its line in the printed
// map. A structure whose place other records give (a node's, the file set
// descriptor, the mirror's entry) is built where the plan put it: its
// builder checks that the map's extent is that place.
struct ExtentKindRow {
    ExtentKind kind;
    // Fills the zeroed buffer; FALSE when the structure did not come out the
    // length the plan gave it. Null: not built whole (zeros, file data, the
    // metadata file's content, which the writer emits from the mirror's
    // extents).
    BOOL (*build)(const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer);
    CString (*describe)(const ImagePlan& plan, const SectorExtent& extent);
};

uint8_t* Slice(uint8_t* buffer, uint32_t i)
{
    return buffer + size_t(i) * SECTOR_SIZE;
}

RockRidgeRecords RockRidgeOf(const ImagePlan& plan)
{
    RockRidgeRecords rr;
    rr.bRational = plan.m_bRationalRock != FALSE;
    return rr;
}

BOOL BuildPathTableExtent(const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer)
{
    const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
    const int bytes =
        BuildPathTable(plan.m_dirs, h, extent.kind == EXTENT_PATH_TABLE_L ? PATH_TABLE_L : PATH_TABLE_M, buffer);
    return bytes >= 0 && uint32_t(bytes) == plan.*h.pPathTableSize;
}

CString DescribePathTable(const ImagePlan& plan, const SectorExtent& extent)
{
    const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
    return CString(HierarchyShortName(h.id)) + " path table " + (extent.kind == EXTENT_PATH_TABLE_L ? "L" : "M") + " (" +
           std::to_string(plan.*h.pPathTableSize) + " bytes)";
}

// The six descriptors of a main or reserve sequence.
BOOL BuildVolumeDescriptorSequence(const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer)
{
    static_assert(VDS_DESCRIPTORS == 6, "the six descriptors of a sequence");
    const CUdfBuilder udf(plan);
    const uint32_t at = extent.nFirst;
    udf.BuildUdfPvd(Slice(buffer, 0), at);
    udf.BuildImplUseVd(Slice(buffer, 1), at + 1);
    udf.BuildPartitionDesc(Slice(buffer, 2), at + 2);
    udf.BuildLogicalVolumeDesc(Slice(buffer, 3), at + 3);
    udf.BuildUnallocSpaceDesc(Slice(buffer, 4), at + 4);
    udf.BuildTerminatingDesc(Slice(buffer, 5), at + 5);
    return TRUE;
}

// Blocks of the extent's structure in the numbering of the blocks that hold
// the file set, the entries and the streams (the partition, or the metadata
// partition).
uint64_t InFileSetBlocks(const ImagePlan& plan, uint32_t block)
{
    return uint64_t(plan.m_nMetadataStart) + block;
}

CString Words(const char* text)
{
    return CString(text);
}

const ExtentKindRow EXTENT_KINDS[] = {
    {EXTENT_ZERO, nullptr, [](const ImagePlan&, const SectorExtent&) { return Words("zero"); }},
    {EXTENT_PRIMARY_DESCRIPTOR,
     [](const ImagePlan& plan, const SectorExtent&, uint8_t* buffer) {
         CIsoBuilder(plan).BuildIsoPvd(buffer);
         return TRUE;
     },
     [](const ImagePlan&, const SectorExtent&) { return Words("primary volume descriptor"); }},
    {EXTENT_JOLIET_DESCRIPTOR,
     [](const ImagePlan& plan, const SectorExtent&, uint8_t* buffer) {
         CIsoBuilder(plan).BuildJolietSvd(buffer);
         return TRUE;
     },
     [](const ImagePlan&, const SectorExtent&) { return Words("Joliet supplementary volume descriptor"); }},
    {EXTENT_SET_TERMINATOR,
     [](const ImagePlan& plan, const SectorExtent&, uint8_t* buffer) {
         CIsoBuilder(plan).BuildTerminator(buffer);
         return TRUE;
     },
     [](const ImagePlan&, const SectorExtent&) { return Words("volume descriptor set terminator"); }},
    {EXTENT_PATH_TABLE_L, BuildPathTableExtent, DescribePathTable},
    {EXTENT_PATH_TABLE_M, BuildPathTableExtent, DescribePathTable},
    {EXTENT_DIRECTORY,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
         // Where the folder's records in this hierarchy say it lies.
         INTERNAL_CHECK(extent.pNode->DirectorySector(extent.hierarchy) == extent.nFirst);
         if (!plan.m_bRockRidge || extent.hierarchy != HIERARCHY_ISO)
             return BOOL(SectorsFor(BuildDirectoryExtent(*extent.pNode, h, buffer, SECTOR_SIZE)) == extent.nCount);
         // The continuation areas follow the extent.
         RockRidgeRecords rr = RockRidgeOf(plan);
         rr.space.nFirstSector = extent.nFirst + extent.nCount;
         return BOOL(SectorsFor(BuildDirectoryExtent(*extent.pNode, h, buffer, SECTOR_SIZE, &rr)) == extent.nCount);
     },
     [](const ImagePlan& plan, const SectorExtent& extent) {
         return CString(HierarchyShortName(extent.hierarchy)) + " directory extent of " +
                RelativeName(plan, extent.pNode);
     }},
    {EXTENT_RECOGNITION,
     [](const ImagePlan& plan, const SectorExtent&, uint8_t* buffer) {
         const CUdfBuilder udf(plan);
         udf.BuildBea01(Slice(buffer, 0));
         if (plan.m_bMetadata)
             udf.BuildNsr03(Slice(buffer, 1));
         else
             udf.BuildNsr02(Slice(buffer, 1));
         udf.BuildTea01(Slice(buffer, 2));
         return TRUE;
     },
     [](const ImagePlan& plan, const SectorExtent&) {
         return Words(plan.m_bMetadata ? "UDF volume recognition sequence (BEA01, NSR03, TEA01)"
                                       : "UDF volume recognition sequence (BEA01, NSR02, TEA01)");
     }},
    {EXTENT_MAIN_VDS, BuildVolumeDescriptorSequence,
     [](const ImagePlan&, const SectorExtent&) { return Words("UDF main volume descriptor sequence"); }},
    {EXTENT_RESERVE_VDS, BuildVolumeDescriptorSequence,
     [](const ImagePlan&, const SectorExtent&) { return Words("UDF reserve volume descriptor sequence"); }},
    {EXTENT_INTEGRITY,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         const CUdfBuilder udf(plan);
         udf.BuildIntegrityDesc(Slice(buffer, 0), extent.nFirst);
         udf.BuildTerminatingDesc(Slice(buffer, 1), extent.nFirst + 1);
         return TRUE;
     },
     [](const ImagePlan&, const SectorExtent&) { return Words("UDF integrity descriptor, terminating descriptor"); }},
    {EXTENT_ANCHOR,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         CUdfBuilder(plan).BuildAnchor(buffer, extent.nFirst);
         return TRUE;
     },
     [](const ImagePlan&, const SectorExtent&) { return Words("UDF anchor volume descriptor pointer"); }},
    {EXTENT_FILE_SET,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         // Inside the partition (or the metadata partition) the descriptors
         // record block numbers.
         const CUdfBuilder udf(plan);
         // Block 0, where the logical volume descriptor says it lies.
         INTERNAL_CHECK(extent.nFirst == InFileSetBlocks(plan, 0));
         const uint32_t block = extent.nFirst - plan.m_nMetadataStart;
         udf.BuildFileSetDesc(Slice(buffer, 0), block);
         udf.BuildTerminatingDesc(Slice(buffer, 1), block + 1);
         return TRUE;
     },
     [](const ImagePlan& plan, const SectorExtent&) {
         return Words(plan.m_bMetadata ? "UDF file set descriptor, terminating descriptor (metadata blocks 0, 1)"
                                       : "UDF file set descriptor, terminating descriptor (blocks 0, 1)");
     }},
    {EXTENT_FILE_ENTRY,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         // Where the identifiers that point at the entry say it lies.
         INTERNAL_CHECK(extent.nFirst == InFileSetBlocks(plan, extent.pNode->m_nUdfIcbBlock));
         if (plan.m_bMetadata)
             BuildExtendedFileEntry(*extent.pNode, plan.m_nPartitionStart, buffer, SECTOR_SIZE);
         else
             BuildFileEntry(*extent.pNode, plan.m_nPartitionStart, buffer, SECTOR_SIZE,
                            !plan.m_bRockRidge      ? POSIX_RECORD_NONE
                            : plan.m_bRationalRock ? POSIX_RECORD_RATIONAL
                                                   : POSIX_RECORD_AS_FOUND);
         return TRUE;
     },
     [](const ImagePlan& plan, const SectorExtent& extent) {
         const CFileEntry* node = extent.pNode;
         CString text = CString(plan.m_bMetadata ? "UDF Extended File Entry of " : "UDF File Entry of ") +
                        RelativeName(plan, node) + (plan.m_bMetadata ? " (metadata block " : " (block ") +
                        std::to_string(node->m_nUdfIcbBlock) + ", unique id " + std::to_string(node->m_nUniqueId);
         if (node->IsDirectory())
             text += ", link count " + std::to_string(node->m_nLinkCount);
         return text + ")";
     }},
    {EXTENT_IDENTIFIERS,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         // Where the folder's entry says it lies.
         INTERNAL_CHECK(extent.nFirst == InFileSetBlocks(plan, extent.pNode->UdfStreamBlock()));
         return BOOL(BuildDirectoryStream(*extent.pNode, buffer, SECTOR_SIZE, plan.m_bMetadata != FALSE) ==
                     extent.pNode->m_nUdfSize);
     },
     [](const ImagePlan& plan, const SectorExtent& extent) {
         const CFileEntry* node = extent.pNode;
         return "UDF identifier stream of " + RelativeName(plan, node) +
                (plan.m_bMetadata ? " (metadata block " : " (block ") + std::to_string(node->UdfStreamBlock()) +
                "; " + std::to_string(node->m_nUdfSize) + " bytes)";
     }},
    // Emitted by the writer, at the file's data sector.
    {EXTENT_FILE_DATA, nullptr,
     [](const ImagePlan& plan, const SectorExtent& extent) {
         const CFileEntry* node = extent.pNode;
         CString text =
             "data of " + RelativeName(plan, node) + " (" + std::to_string(node->m_nUdfSize) + " bytes";
         if (plan.m_bUdf)
             text += ", block " + std::to_string(node->UdfDataBlock(plan.m_nPartitionStart));
         return text + ")";
     }},
    {EXTENT_SUSP_CONTINUATION,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         // Right after the folder's extent, where its records' CE entries
         // point.
         const IsoHierarchy& h = GetHierarchy(extent.hierarchy);
         INTERNAL_CHECK(extent.nFirst ==
                        uint64_t(extent.pNode->DirectorySector(h.id)) + SectorsFor(extent.pNode->*h.pSize));
         RockRidgeRecords rr = RockRidgeOf(plan);
         rr.space.nFirstSector = extent.nFirst;
         rr.space.pBuffer = buffer;
         BuildDirectoryExtent(*extent.pNode, h, nullptr, SECTOR_SIZE, &rr);
         return BOOL(SectorsFor(rr.space.nUsed) == extent.nCount);
     },
     [](const ImagePlan& plan, const SectorExtent& extent) {
         return "Rock Ridge continuation areas of " + RelativeName(plan, extent.pNode);
     }},
    {EXTENT_MIRROR_FILE_ENTRY,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         // Partition block 0, the Metadata Mirror File Location of the
         // partition map.
         INTERNAL_CHECK(extent.nFirst == plan.m_nPartitionStart);
         CUdfBuilder(plan).BuildMetadataFileEntry(buffer, extent.nFirst - plan.m_nPartitionStart, true);
         return TRUE;
     },
     [](const ImagePlan& plan, const SectorExtent&) {
         return "UDF metadata mirror file, Extended File Entry (block 0; its content blocks " +
                std::to_string(METADATA_CONTENT_BLOCK) + "-" +
                std::to_string(uint64_t(METADATA_CONTENT_BLOCK) + plan.m_nMetadataBlocks - 1) +
                ", metadata blocks 0-" + std::to_string(uint64_t(plan.m_nMetadataBlocks) - 1) + ")";
     }},
    {EXTENT_METADATA_FILE_ENTRY,
     [](const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer) {
         CUdfBuilder(plan).BuildMetadataFileEntry(buffer, extent.nFirst - plan.m_nPartitionStart, false);
         return TRUE;
     },
     [](const ImagePlan& plan, const SectorExtent& extent) {
         return "UDF metadata file, Extended File Entry (block " +
                std::to_string(extent.nFirst - plan.m_nPartitionStart) + ")";
     }},
    {EXTENT_METADATA_FILE, nullptr,
     [](const ImagePlan& plan, const SectorExtent& extent) {
         const uint64_t block = extent.nFirst - plan.m_nPartitionStart;
         return "UDF metadata file content (blocks " + std::to_string(block) + "-" +
                std::to_string(block + plan.m_nMetadataBlocks - 1) + ", metadata blocks 0-" +
                std::to_string(uint64_t(plan.m_nMetadataBlocks) - 1) + ": the blocks of sectors " +
                std::to_string(plan.m_nMetadataStart) + "-" +
                std::to_string(uint64_t(plan.m_nMetadataStart) + plan.m_nMetadataBlocks - 1) + " again)";
     }},
};
static_assert(std::size(EXTENT_KINDS) == EXTENT_KIND_COUNT, "one row for every kind of extent");

const ExtentKindRow& RowOf(ExtentKind kind)
{
    INTERNAL_CHECK(kind < EXTENT_KIND_COUNT && EXTENT_KINDS[kind].kind == kind);
    return EXTENT_KINDS[kind];
}

}  // namespace

bool IsBuiltWhole(ExtentKind kind)
{
    return RowOf(kind).build != nullptr;
}

BOOL BuildExtent(const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer)
{
    const ExtentKindRow& row = RowOf(extent.kind);
    INTERNAL_CHECK(row.build != nullptr);  // zeros, file data and copies are the writer's
    return row.build(plan, extent, buffer);
}

CString DescribeExtent(const ImagePlan& plan, const SectorExtent& extent)
{
    return RowOf(extent.kind).describe(plan, extent);
}

BOOL CLayoutPlanner::BuildExtent(const SectorExtent& extent, uint8_t* buffer) const
{
    return ::BuildExtent(*this, extent, buffer);
}
