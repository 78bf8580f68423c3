// The UDF part of the emission pass: the volume recognition sequence
// (ECMA-167 2/8.3), the main and reserve volume descriptor sequences
// (3/8.4), the integrity sequence (3/10.10), the first anchor (3/10.2), the
// partition with the file set descriptor (4/14.1), the File Entries and the
// identifier streams; and after the file data the tail: in a bridge image the
// Joliet and ISO 9660 tables and directories, then zeros up to the last
// sector, which holds the second anchor.
//
// Every tag location the descriptors record is the sector (or partition
// block) the planner gave them; the walk below follows the planner's order
// and checks at each structure that the running position is that location.

#include <cassert>
#include <cstring>

#include "writer/image_writer.h"

namespace {

// ECMA-167 3/8.4.2.1: the first anchor at sector 256.
constexpr uint32_t UDF_FIRST_ANCHOR = 256;
// Descriptors in each volume descriptor sequence as written here.
constexpr uint32_t UDF_VDS_DESCRIPTORS = 6;

uint32_t BlocksFor(uint64_t bytes)
{
    return uint32_t((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE);
}

}  // namespace

void CImageWriter::EmitUdfSequence()
{
    uint8_t* buffer = m_pBuffer.get();

    // Volume recognition sequence: BEA01, NSR02, TEA01 right after the ISO
    // 9660 descriptors (or the system area when there are none).
    const uint32_t recognition = m_image.m_bIso ? (m_image.m_bJoliet ? 19u : 18u) : 16u;
    if (!AtPlannedSector(recognition))
        return;
    m_image.BuildBea01(buffer);
    EmitSlices(1);
    m_image.BuildNsr02(buffer);
    EmitSlices(1);
    m_image.BuildTea01(buffer);
    EmitSlices(1);

    EmitZerosUpTo(m_image.m_nMainVds);
    EmitUdfVolumeDescriptorSequence(m_image.m_nMainVds);
    EmitZerosUpTo(m_image.m_nReserveVds);
    EmitUdfVolumeDescriptorSequence(m_image.m_nReserveVds);

    EmitZerosUpTo(m_image.m_nIntegrity);
    if (!AtPlannedSector(m_image.m_nIntegrity))
        return;
    m_image.BuildIntegrityDesc(buffer, m_nSector);
    EmitSlices(1);
    m_image.BuildTerminatingDesc(buffer, m_nSector);
    EmitSlices(1);

    EmitZerosUpTo(UDF_FIRST_ANCHOR);
    if (!AtPlannedSector(UDF_FIRST_ANCHOR))
        return;
    m_image.BuildAnchor(buffer, m_nSector);
    EmitSlices(1);

    EmitZerosUpTo(m_image.m_nPartitionStart);
    if (!AtPlannedSector(m_image.m_nPartitionStart))
        return;
    // Inside the partition the descriptors record block numbers.
    m_image.BuildFileSetDesc(buffer, 0);
    EmitSlices(1);
    m_image.BuildTerminatingDesc(buffer, 1);
    EmitSlices(1);

    const uint32_t start = m_image.m_nPartitionStart;

    // A folder's File Entry, then its identifier stream right behind it.
    auto emitFolder = [&](const CFileEntry* dir) {
        if (!AtPlannedSector(uint64_t(dir->m_nUdfIcbBlock) + start))
            return;
        dir->BuildFileEntry(buffer, SECTOR_SIZE);
        EmitSlices(1);
        const uint32_t blocks = BlocksFor(dir->m_nUdfSize);
        if (!AtPlannedSector(uint64_t(dir->m_nUdfDataBlock) + start) ||
            !PrepareBuffer(uint64_t(blocks) * SECTOR_SIZE))
            return;
        const uint32_t length = dir->BuildDirectoryStream(buffer, SECTOR_SIZE);
        if (length != dir->m_nUdfSize) {
            assert(!"identifier stream length differs from the plan");
            Fail();
            return;
        }
        EmitSlices(blocks);
    };

    emitFolder(&m_image.m_root);
    for (const CFileEntry* dir : m_image.m_dirs) {
        if (!Running())
            return;
        for (const CFileEntry* child : dir->m_children) {
            if (!Running())
                return;
            if (child->IsDirectory())
                continue;
            if (!AtPlannedSector(uint64_t(child->m_nUdfIcbBlock) + start))
                return;
            child->BuildFileEntry(buffer, SECTOR_SIZE);
            EmitSlices(1);
        }
        for (const CFileEntry* child : dir->m_children) {
            if (!Running())
                return;
            if (child->IsDirectory())
                emitFolder(child);
        }
    }
    // The file data follows at the first file's data block.
}

void CImageWriter::EmitUdfVolumeDescriptorSequence(uint32_t first)
{
    if (!AtPlannedSector(first))
        return;
    uint8_t* buffer = m_pBuffer.get();
    void (CImageBuilder::*const builders[UDF_VDS_DESCRIPTORS])(uint8_t*, uint32_t) const = {
        &CImageBuilder::BuildUdfPvd,           &CImageBuilder::BuildImplUseVd,
        &CImageBuilder::BuildPartitionDesc,    &CImageBuilder::BuildLogicalVolumeDesc,
        &CImageBuilder::BuildUnallocSpaceDesc, &CImageBuilder::BuildTerminatingDesc,
    };
    for (uint32_t i = 0; i < UDF_VDS_DESCRIPTORS && Running(); ++i) {
        (m_image.*builders[i])(buffer, first + i);
        EmitSlices(1);
    }
}

void CImageWriter::EmitUdfTail()
{
    if (m_image.m_bIso) {
        if (m_image.m_bJoliet && Running())
            EmitJolietHierarchy();
        if (Running())
            EmitIsoHierarchy();
    }
    if (!Running())
        return;
    assert(m_image.m_nTotalSectors > m_nSector);
    if (m_image.m_nTotalSectors <= m_nSector) {
        Fail();
        return;
    }
    EmitZerosUpTo(m_image.m_nTotalSectors - 1);
    if (!AtPlannedSector(uint64_t(m_image.m_nTotalSectors) - 1))
        return;
    m_image.BuildAnchor(m_pBuffer.get(), m_nSector);
    EmitSlices(1);
}
