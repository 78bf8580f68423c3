#include "udf_test_tree.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/volume_settings.h"
#include "udf/file_identifier.h"

CFileEntry* AddTestNode(CFileEntry* parent, const std::string& name, bool directory, uint64_t size)
{
    CFileEntry* node = new CFileEntry;
    node->m_strName = name;
    node->m_strShortName = name;
    if (!parent)
        node->SetPath("/src/" + name);
    node->m_ucs2Name = node->m_strName;
    node->m_dName = node->m_ucs2Name;
    node->m_bDirectory = directory;
    node->m_nUdfSize = node->m_nIsoSize = node->m_nJolietSize = size;
    node->m_time = CTime(1263394800);
    if (parent) {
        node->m_pParent = parent;
        node->m_nDepth = parent->m_nDepth + 1;
        parent->m_children.push_back(node);
    }
    return node;
}

void SizeTestStream(CFileEntry* folder)
{
    folder->m_nUdfSize = UdfDirectoryStreamLength(*folder);
}

void UseTimeZone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

void SetUpWorkedExample(CImageBuilder& b, bool bridge)
{
    UseTimeZone("JST-9");
    g_nTimeZoneMinutes = 540;
    SYSTEMTIME date, time;
    date.wYear = 2010;
    date.wMonth = 1;
    date.wDay = 14;
    g_volumeSettings.m_strVolumeSet.clear();
    g_volumeSettings.m_strUdfImplId = "Zorvane";
    g_volumeSettings.ApplyLabelAndDate(WORKED_LABEL, &date, &time);

    CFileEntry& root = b.m_root;
    root.m_strName = "src";
    root.SetPath("/src");
    root.m_bDirectory = TRUE;
    root.m_time = CTime(1263394800);
    CFileEntry* a = AddTestNode(&root, "a.txt", false, 100);
    CFileEntry* sub = AddTestNode(&root, "sub", true);

    b.m_bIso = b.m_bJoliet = bridge;
    b.m_bUdf = TRUE;
    b.m_dirs = {&root, sub};
    b.m_files = {a};
    b.m_nMainVds = 32;
    b.m_nReserveVds = 48;
    b.m_nIntegrity = 64;
    b.m_nPartitionStart = 257;
    b.m_nPartitionLength = 8;
    b.m_nNextUniqueId = 18;
    b.m_nTotalSectors = bridge ? 288 : 272;

    root.m_nUdfIcbBlock = 2;
    root.m_nUdfDataBlock = 3;
    root.m_nUniqueId = 0;
    root.m_nLinkCount = 2;
    a->m_nUdfIcbBlock = 4;
    a->m_nUniqueId = 16;
    a->m_nUdfDataBlock = 7;
    sub->m_nUdfIcbBlock = 5;
    sub->m_nUniqueId = 17;
    sub->m_nUdfDataBlock = 6;
    SizeTestStream(&root);
    SizeTestStream(sub);
}

void EmitUdfStructures(const CImageBuilder& b, const SectorWriter& write)
{
    const uint32_t S = b.m_nSectorSize;
    std::vector<uint8_t> sector(S);
    auto put = [&](uint64_t at) { write(at, sector.data(), S); };

    const uint32_t vrs = b.m_bIso ? 19 : 16;
    b.BuildBea01(sector.data());
    put(vrs);
    b.BuildNsr02(sector.data());
    put(vrs + 1);
    b.BuildTea01(sector.data());
    put(vrs + 2);
    for (uint32_t g : {b.m_nMainVds, b.m_nReserveVds}) {
        b.BuildUdfPvd(sector.data(), g);
        put(g);
        b.BuildImplUseVd(sector.data(), g + 1);
        put(g + 1);
        b.BuildPartitionDesc(sector.data(), g + 2);
        put(g + 2);
        b.BuildLogicalVolumeDesc(sector.data(), g + 3);
        put(g + 3);
        b.BuildUnallocSpaceDesc(sector.data(), g + 4);
        put(g + 4);
        b.BuildTerminatingDesc(sector.data(), g + 5);
        put(g + 5);
    }
    b.BuildIntegrityDesc(sector.data(), b.m_nIntegrity);
    put(b.m_nIntegrity);
    b.BuildTerminatingDesc(sector.data(), b.m_nIntegrity + 1);
    put(b.m_nIntegrity + 1);
    b.BuildAnchor(sector.data(), 256);
    put(256);
    b.BuildAnchor(sector.data(), b.m_nTotalSectors - 1);
    put(b.m_nTotalSectors - 1);
    const uint64_t p = b.m_nPartitionStart;
    b.BuildFileSetDesc(sector.data(), 0);
    put(p);
    b.BuildTerminatingDesc(sector.data(), 1);
    put(p + 1);

    std::vector<uint8_t> stream;
    for (const CFileEntry* dir : b.m_dirs) {
        dir->BuildFileEntry(sector.data(), S);
        put(p + dir->m_nUdfIcbBlock);
        stream.assign((dir->m_nUdfSize + S - 1) / S * S, 0);
        const uint32_t length = dir->BuildDirectoryStream(stream.data(), S);
        write(p + dir->m_nUdfDataBlock, stream.data(), (length + S - 1) / S * S);
    }
    for (const CFileEntry* file : b.m_files) {
        file->BuildFileEntry(sector.data(), S);
        put(p + file->m_nUdfIcbBlock);
    }
}

std::vector<uint8_t> AssembleUdfImage(const CImageBuilder& b, const uint8_t* firstFileData, uint32_t firstFileBytes)
{
    const uint32_t S = b.m_nSectorSize;
    std::vector<uint8_t> image(size_t(b.m_nTotalSectors) * S, 0);
    EmitUdfStructures(b, [&](uint64_t sector, const uint8_t* bytes, size_t count) {
        std::memcpy(image.data() + sector * S, bytes, count);
    });
    if (firstFileData && !b.m_files.empty())
        std::memcpy(image.data() + size_t(b.m_nPartitionStart + b.m_files[0]->m_nUdfDataBlock) * S, firstFileData,
                    firstFileBytes);
    return image;
}
