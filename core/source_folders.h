// Opening the files of a source tree by their folders.
#pragma once

#include "core/file_entry.h"
#include "platform/file.h"

// How CSourceFolders reaches a file's folder: read from the tree while the
// tree may be read (RouteTo), so that the opening itself reads no node.
struct FolderRoute {
    const CFileEntry* pFolder = nullptr;  // compared, never read; null: the file's name is its path
    const CFileEntry* pParent = nullptr;  // when set: a folder held, in which it is opened by strName
    CString strName;                      // the folder's own name
    CString strPath;                      // else its path ("" when the folder is held already)
};

// Opens source files relative to their folders, keeping the folder of the
// last file open for the next: the files of a folder mostly come one after
// another in emission order. The folder before it stays open too, and a
// folder whose parent is one of the two is opened from it by its name, so
// that the files of a deep chain of folders, which come level after level,
// never have their long paths looked up again. One object per thread.
class CSourceFolders {
public:
    // Opens `file` for reading in its folder. Throws CFileException naming
    // the file's path, as CFile::Open with that path would.
    void Open(CFile& source, const CFileEntry& file);
    // What opening a file of `folder` (null: a file without a parent) takes
    // from the tree, as the folders held now stand.
    FolderRoute RouteTo(const CFileEntry* folder) const;
    // The same as Open from copies: `name` in the folder of `route` (the
    // whole path when the route has no folder). Reads no node.
    void Open(CFile& source, const FolderRoute& route, const CString& name);
    // Closes the folders held, if any.
    void Release();
    bool Holds() const { return m_folder.IsOpen() || m_previous.IsOpen(); }

private:
    bool IsHeld(const CFileEntry* folder) const { return folder != nullptr && folder == m_pFolder && m_folder.IsOpen(); }
    bool IsHeldBefore(const CFileEntry* folder) const
    {
        return folder != nullptr && folder == m_pPrevious && m_previous.IsOpen();
    }

    const CFileEntry* m_pFolder = nullptr;    // the node m_folder was opened for (compared, never read)
    const CFileEntry* m_pPrevious = nullptr;  // the node m_previous was opened for (compared, never read)
    CFolder m_folder;
    CFolder m_previous;
};
