/*
 * Builds small source trees and plans in memory from fixed numbers. InitRoot comes first, because
 * it deletes the root's children and resets the plan's lists; Add then links nodes below a parent.
 * Add does not touch the plan, so its caller enters the nodes in m_dirs and m_files and assigns
 * folder numbers and sectors.
 */
#include "support/hand_tree.h"

#include "core/volume_settings.h"

namespace hand_tree {

void Name(CFileEntry* e, const CString& name, const CString& shortName)
{
    e->m_strName = name;
    e->m_strShortName = shortName.empty() ? name : shortName;
    e->m_ucs2Name = name;
}

CFileEntry* Add(CFileEntry* parent, const CString& name, bool directory, uint64_t size,
                const CString& shortName, int64_t time)
{
    // Without a parent the node is linked nowhere, and the returned pointer is the one way to
    // reach it.
    CFileEntry* e = new CFileEntry;
    Name(e, name, shortName);
    if (!parent)
        e->SetPath("/src/" + name);  // a node of its own; under a parent the path comes from it
    e->m_bDirectory = directory;
    e->m_nIsoSize = e->m_nJolietSize = e->m_nUdfSize = size;
    e->m_time = CTime(time);
    if (parent) {
        e->m_pParent = parent;
        // Taken from the parent's present depth, so build trees from the top down.
        e->m_nDepth = parent->m_nDepth + 1;
        parent->m_children.push_back(e);
    }
    return e;
}

void InitRoot(ImagePlan& b, const CString& name, int64_t time)
{
    CFileEntry& root = b.m_root;
    root.DeleteChildren();
    Name(&root, name, CString());
    root.SetPath("/hand/" + name);
    root.m_bDirectory = TRUE;
    root.m_time = CTime(time);
    root.m_nDirNumber = 1;
    // The lists hold bare pointers to nodes, so they must be reset once the old children are
    // deleted.
    b.m_dirs.assign(1, &root);
    b.m_files.clear();
}

void BuildWorkedExample(ImagePlan& b)
{
    InitRoot(b);
    CFileEntry& root = b.m_root;
    CFileEntry* file = Add(&root, "a.txt", false, 100, CString(), 1073000000);
    CFileEntry* sub = Add(&root, "sub", true, 0, CString(), 1074000000);
    b.m_dirs.push_back(sub);
    b.m_files.push_back(file);
    sub->m_nDirNumber = 2;
    b.m_bIso = b.m_bJoliet = TRUE;
    b.m_bUdf = FALSE;
    // ISO 9660 has its path tables at 19 and 20 and folders at 21 and 22, Joliet its tables at 23
    // and 24 and folders at 25 and 26. The file takes sector 27, which makes 28 in total.
    root.SetDirectorySector(HIERARCHY_ISO, 21);
    sub->SetDirectorySector(HIERARCHY_ISO, 22);
    root.SetDirectorySector(HIERARCHY_JOLIET, 25);
    sub->SetDirectorySector(HIERARCHY_JOLIET, 26);
    root.m_nIsoSize = root.m_nJolietSize = sub->m_nIsoSize = sub->m_nJolietSize = 2048;
    file->SetDataSector(27);
    // A record is 8 bytes plus the name, padded to even: 10 for the root and 12 for "sub" make 22.
    // In Joliet the name takes 6 bytes, so 10 and 14 make 24.
    b.m_nIsoPathTableSize = 22;
    b.m_nJolietPathTableSize = 24;
    // The path tables where the descriptors find them.
    b.m_sectorMap = {{19, 1, EXTENT_PATH_TABLE_L, HIERARCHY_ISO, nullptr},
                     {20, 1, EXTENT_PATH_TABLE_M, HIERARCHY_ISO, nullptr},
                     {23, 1, EXTENT_PATH_TABLE_L, HIERARCHY_JOLIET, nullptr},
                     {24, 1, EXTENT_PATH_TABLE_M, HIERARCHY_JOLIET, nullptr}};
    b.m_nTotalSectors = 28;
}

CFileEntry* UdfNode(CFileEntry* parent, const std::string& name, bool directory, uint64_t size)
{
    return Add(parent, name, directory, size, CString(), UDF_NODE_TIME);
}

}  // namespace hand_tree
