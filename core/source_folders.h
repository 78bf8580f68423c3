// Opening the files of a source tree by their folders.
#pragma once

#include "core/file_entry.h"
#include "platform/file.h"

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
    // Closes the folders held, if any.
    void Release();
    bool Holds() const { return m_folder.IsOpen() || m_previous.IsOpen(); }

private:
    const CFileEntry* m_pFolder = nullptr;    // the node m_folder was opened for
    const CFileEntry* m_pPrevious = nullptr;  // the node m_previous was opened for
    CFolder m_folder;
    CFolder m_previous;
};
