#include "support/udf_assembly.h"
#include "udf/file_entry_descriptor.h"
#include "udf/file_identifier.h"
#include "udf/udf_builder.h"

#include <cstring>

void EmitUdfStructures(const ImagePlan& b, const SectorWriter& write)
{
    const uint32_t S = b.m_nSectorSize;
    std::vector<uint8_t> sector(S);
    auto put = [&](uint64_t at) { write(at, sector.data(), S); };

    const uint32_t vrs = b.m_bIso ? 19 : 16;
    CUdfBuilder(b).BuildBea01(sector.data());
    put(vrs);
    CUdfBuilder(b).BuildNsr02(sector.data());
    put(vrs + 1);
    CUdfBuilder(b).BuildTea01(sector.data());
    put(vrs + 2);
    for (uint32_t g : {b.SectorOf(EXTENT_MAIN_VDS), b.SectorOf(EXTENT_RESERVE_VDS)}) {
        CUdfBuilder(b).BuildUdfPvd(sector.data(), g);
        put(g);
        CUdfBuilder(b).BuildImplUseVd(sector.data(), g + 1);
        put(g + 1);
        CUdfBuilder(b).BuildPartitionDesc(sector.data(), g + 2);
        put(g + 2);
        CUdfBuilder(b).BuildLogicalVolumeDesc(sector.data(), g + 3);
        put(g + 3);
        CUdfBuilder(b).BuildUnallocSpaceDesc(sector.data(), g + 4);
        put(g + 4);
        CUdfBuilder(b).BuildTerminatingDesc(sector.data(), g + 5);
        put(g + 5);
    }
    CUdfBuilder(b).BuildIntegrityDesc(sector.data(), b.SectorOf(EXTENT_INTEGRITY));
    put(b.SectorOf(EXTENT_INTEGRITY));
    CUdfBuilder(b).BuildTerminatingDesc(sector.data(), b.SectorOf(EXTENT_INTEGRITY) + 1);
    put(b.SectorOf(EXTENT_INTEGRITY) + 1);
    CUdfBuilder(b).BuildAnchor(sector.data(), 256);
    put(256);
    CUdfBuilder(b).BuildAnchor(sector.data(), b.m_nTotalSectors - 1);
    put(b.m_nTotalSectors - 1);
    const uint64_t p = b.m_nPartitionStart;
    CUdfBuilder(b).BuildFileSetDesc(sector.data(), 0);
    put(p);
    CUdfBuilder(b).BuildTerminatingDesc(sector.data(), 1);
    put(p + 1);

    std::vector<uint8_t> stream;
    for (const CFileEntry* dir : b.m_dirs) {
        BuildFileEntry(*dir, b.m_nPartitionStart, sector.data(), S);
        put(p + dir->m_nUdfIcbBlock);
        stream.assign((dir->m_nUdfSize + S - 1) / S * S, 0);
        const uint32_t length = BuildDirectoryStream(*dir, stream.data(), S);
        write(p + dir->UdfStreamBlock(), stream.data(), (length + S - 1) / S * S);
    }
    for (const CFileEntry* file : b.m_files) {
        BuildFileEntry(*file, b.m_nPartitionStart, sector.data(), S);
        put(p + file->m_nUdfIcbBlock);
    }
}

std::vector<uint8_t> AssembleUdfImage(const ImagePlan& b, const uint8_t* firstFileData, uint32_t firstFileBytes)
{
    const uint32_t S = b.m_nSectorSize;
    std::vector<uint8_t> image(size_t(b.m_nTotalSectors) * S, 0);
    EmitUdfStructures(b, [&](uint64_t sector, const uint8_t* bytes, size_t count) {
        std::memcpy(image.data() + sector * S, bytes, count);
    });
    if (firstFileData && !b.m_files.empty())
        std::memcpy(image.data() + size_t(b.m_files[0]->DataSector()) * S, firstFileData,
                    firstFileBytes);
    return image;
}
