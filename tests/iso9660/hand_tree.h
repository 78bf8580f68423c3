// Hand-built source trees for the structure builders: nodes filled the way
// the scan and the planner fill them, without touching the disk.
#pragma once

#include <cstdlib>
#include <ctime>

#include "core/file_entry.h"
#include "core/image_builder.h"

namespace hand_tree {

// Local time is UTC in these tests, so recording dates are predictable.
inline void UseUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

inline void Name(CFileEntry* e, const CString& name, const CString& shortName)
{
    e->m_strName = name;
    e->m_strShortName = shortName.empty() ? name : shortName;
    e->m_ucs2Name = name;
    e->m_dName = e->m_ucs2Name;
}

inline CFileEntry* Add(CFileEntry* parent, const CString& name, bool directory, uint64_t size = 0,
                       const CString& shortName = CString(), int64_t time = 1000000000)
{
    CFileEntry* e = new CFileEntry;
    Name(e, name, shortName);
    e->m_bDirectory = directory;
    e->m_nIsoSize = e->m_nJolietSize = e->m_nUdfSize = size;
    e->m_time = CTime(time);
    e->m_pParent = parent;
    e->m_nDepth = parent->m_nDepth + 1;
    parent->m_children.push_back(e);
    return e;
}

inline void InitRoot(CImageBuilder& b, const CString& name = "src", int64_t time = 1072000000)
{
    CFileEntry& root = b.m_root;
    root.DeleteChildren();
    Name(&root, name, CString());
    root.SetPath("/hand/" + name);
    root.m_bDirectory = TRUE;
    root.m_time = CTime(time);
    root.m_nDirNumber = 1;
    b.m_dirs.assign(1, &root);
    b.m_files.clear();
}

// The worked example, with the numbers Joliet  (CD-ROM) gives it.
inline void BuildWorkedExample(CImageBuilder& b)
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
    root.m_nIsoLocation = 21;
    sub->m_nIsoLocation = 22;
    root.m_nJolietLocation = 25;
    sub->m_nJolietLocation = 26;
    root.m_nIsoSize = root.m_nJolietSize = sub->m_nIsoSize = sub->m_nJolietSize = 2048;
    file->m_nIsoLocation = file->m_nJolietLocation = 27;
    b.m_nIsoPathTableSize = 22;
    b.m_nIsoPathTableL = 19;
    b.m_nIsoPathTableM = 20;
    b.m_nJolietPathTableSize = 24;
    b.m_nJolietPathTableL = 23;
    b.m_nJolietPathTableM = 24;
    b.m_nTotalSectors = 28;
}

}  // namespace hand_tree
