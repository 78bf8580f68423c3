// The hand-built trees' UDF half: stream lengths and the UDF worked example.
#include "support/hand_tree.h"

#include "core/volume_settings.h"
#include "udf/file_identifier.h"

namespace hand_tree {

void SizeStream(CFileEntry* folder)
{
    folder->m_nUdfSize = UdfDirectoryStreamLength(*folder);
}

void BuildUdfWorkedExample(ImagePlan& b, bool bridge)
{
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
    root.m_time = CTime(UDF_NODE_TIME);
    CFileEntry* a = UdfNode(&root, "a.txt", false, 100);
    CFileEntry* sub = UdfNode(&root, "sub", true);

    b.m_bIso = b.m_bJoliet = bridge;
    b.m_bUdf = TRUE;
    b.m_dirs = {&root, sub};
    b.m_files = {a};
    // The sequences where the anchors and the logical volume descriptor
    // find them.
    b.m_sectorMap = {{32, VDS_DESCRIPTORS, EXTENT_MAIN_VDS, HIERARCHY_ISO, nullptr},
                     {48, VDS_DESCRIPTORS, EXTENT_RESERVE_VDS, HIERARCHY_ISO, nullptr},
                     {64, INTEGRITY_SEQUENCE_SECTORS, EXTENT_INTEGRITY, HIERARCHY_ISO, nullptr}};
    b.m_nPartitionStart = 257;
    b.m_nPartitionLength = 8;
    b.m_nNextUniqueId = 18;
    b.m_nTotalSectors = bridge ? 288 : 272;

    root.m_nUdfIcbBlock = 2;  // its stream at block 3
    root.m_nUniqueId = 0;
    root.m_nLinkCount = 2;
    a->m_nUdfIcbBlock = 4;
    a->m_nUniqueId = 16;
    a->SetDataSector(b.m_nPartitionStart + 7);
    sub->m_nUdfIcbBlock = 5;  // its stream at block 6
    sub->m_nUniqueId = 17;
    SizeStream(&root);
    SizeStream(sub);
}

}  // namespace hand_tree
