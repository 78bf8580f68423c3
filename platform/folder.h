// Folders: one held open for the files in it, and the creation of a
// folder path.
#pragma once

#include <memory>
#include <utility>

#include "platform/framework.h"
#include "platform/result.h"

// A folder held open so that the files in it are opened by their names
// alone (CFile::OpenIn), without resolving the folder's path once a file.
// The folder is looked up once, when opened, as a path (CPathAt) would
// be; what it holds is then found in the folder that was opened, even if it
// is renamed or replaced afterwards.
class CFolder {
public:
    CFolder() = default;
    ~CFolder() { Close(); }
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;

    // Opens the folder at `path`; false (Error() says why) when it cannot
    // be, which the next OpenIn in it raises for its file.
    bool Open(const CString& path);
    // Opens the folder `name` inside `parent` (open), without looking its
    // path up again; its path is the parent's + "/" + name.
    bool OpenIn(const CFolder& parent, const CString& name);
    void Close();
    void Swap(CFolder& other)
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_nError, other.m_nError);
        m_pPath.swap(other.m_pPath);
    }
    bool IsOpen() const { return m_fd >= 0; }
    int Error() const { return m_nError; }
    int Descriptor() const { return m_fd; }
    // The path it was opened at (shared with the files opened in it).
    const std::shared_ptr<const CString>& Path() const { return m_pPath; }

private:
    // Opens name in the folder dirFd (the path is set already).
    bool OpenAt(int dirFd, const char* name);

    int m_fd = -1;
    int m_nError = 0;
    std::shared_ptr<const CString> m_pPath;
};

// Creates a folder and its missing parents. On failure, a platform failure
// at the folder that could not be made (the whole path when it is empty),
// with the errno: ENOTDIR where a file stands in the way.
CStatus CreateFolderPath(const CString& path);
