#include "core/source_folders.h"

void CSourceFolders::Open(CFile& source, const CFileEntry& file)
{
    // A node with a path of its own (a source of a tree of several) lies
    // elsewhere than in its folder of the tree.
    if (file.HasOwnPath())
        Open(source, RouteTo(nullptr), file.GetPath());
    else
        Open(source, RouteTo(file.m_pParent), file.m_pParent ? CString(file.m_strName) : file.GetPath());
}

FolderRoute CSourceFolders::RouteTo(const CFileEntry* folder) const
{
    FolderRoute route;
    route.pFolder = folder;
    if (folder == nullptr || IsHeld(folder))
        return route;
    const CFileEntry* parent = folder->m_pParent;
    if (!folder->HasOwnPath() && (IsHeld(parent) || IsHeldBefore(parent))) {
        route.pParent = parent;
        route.strName = folder->m_strName;
        return route;
    }
    route.strPath = folder->GetPath();
    return route;
}

void CSourceFolders::Open(CFile& source, const FolderRoute& route, const CString& name)
{
    if (route.pFolder == nullptr) {
        source.Open(name, CFile::modeRead);
        return;
    }
    if (!IsHeld(route.pFolder)) {
        if (route.pParent != nullptr && IsHeld(route.pParent)) {
            // Down from the folder held, which becomes the one before.
            m_folder.Swap(m_previous);
            m_pPrevious = m_pFolder;
            m_pFolder = m_folder.OpenIn(m_previous, route.strName) ? route.pFolder : nullptr;
        } else if (route.pParent != nullptr && IsHeldBefore(route.pParent)) {
            // A sibling of the folder held.
            m_pFolder = m_folder.OpenIn(m_previous, route.strName) ? route.pFolder : nullptr;
        } else {
            // A folder that cannot be opened is tried again for the next
            // file: its error is raised for this one.
            m_folder.Swap(m_previous);
            m_pPrevious = m_pFolder;
            m_pFolder = m_folder.Open(route.strPath) ? route.pFolder : nullptr;
        }
    }
    source.OpenIn(m_folder, name);
}

void CSourceFolders::Release()
{
    m_folder.Close();
    m_previous.Close();
    m_pFolder = nullptr;
    m_pPrevious = nullptr;
}
