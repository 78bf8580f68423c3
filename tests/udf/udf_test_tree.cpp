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
    node->m_strPath = (parent ? parent->m_strPath + "/" : std::string("/src/")) + name;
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
    root.m_strPath = "/src";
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

std::vector<uint8_t> AssembleUdfImage(const CImageBuilder& b, const uint8_t* firstFileData, uint32_t firstFileBytes)
{
    const uint32_t S = b.m_nSectorSize;
    std::vector<uint8_t> image(size_t(b.m_nTotalSectors) * S, 0);
    auto at = [&](uint32_t sector) { return image.data() + size_t(sector) * S; };

    const uint32_t vrs = b.m_bIso ? 19 : 16;
    b.BuildBea01(at(vrs));
    b.BuildNsr02(at(vrs + 1));
    b.BuildTea01(at(vrs + 2));
    for (uint32_t g : {b.m_nMainVds, b.m_nReserveVds}) {
        b.BuildUdfPvd(at(g), g);
        b.BuildImplUseVd(at(g + 1), g + 1);
        b.BuildPartitionDesc(at(g + 2), g + 2);
        b.BuildLogicalVolumeDesc(at(g + 3), g + 3);
        b.BuildUnallocSpaceDesc(at(g + 4), g + 4);
        b.BuildTerminatingDesc(at(g + 5), g + 5);
    }
    b.BuildIntegrityDesc(at(b.m_nIntegrity), b.m_nIntegrity);
    b.BuildTerminatingDesc(at(b.m_nIntegrity + 1), b.m_nIntegrity + 1);
    b.BuildAnchor(at(256), 256);
    b.BuildAnchor(at(b.m_nTotalSectors - 1), b.m_nTotalSectors - 1);
    const uint32_t p = b.m_nPartitionStart;
    b.BuildFileSetDesc(at(p), 0);
    b.BuildTerminatingDesc(at(p + 1), 1);

    std::vector<uint8_t> stream;
    for (const CFileEntry* dir : b.m_dirs) {
        dir->BuildFileEntry(at(p + dir->m_nUdfIcbBlock), S);
        stream.assign((dir->m_nUdfSize + S - 1) / S * S, 0);
        const uint32_t length = dir->BuildDirectoryStream(stream.data(), S);
        std::memcpy(at(p + dir->m_nUdfDataBlock), stream.data(), length);
    }
    for (const CFileEntry* file : b.m_files)
        file->BuildFileEntry(at(p + file->m_nUdfIcbBlock), S);
    if (firstFileData && !b.m_files.empty())
        std::memcpy(at(p + b.m_files[0]->m_nUdfDataBlock), firstFileData, firstFileBytes);
    return image;
}
