// Folders held open, and folder paths created.
#include "platform/folder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_error.h"
#include "platform/path_at.h"

bool CFolder::Open(const CString& path)
{
    Close();
    m_pPath = std::make_shared<const CString>(path);
    const CPathAt at(path);
    if (!at.IsValid()) {
        m_nError = at.Error();
        return false;
    }
    return OpenAt(at.Folder(), at.Rest());
}

bool CFolder::OpenIn(const CFolder& parent, const CString& name)
{
    Close();
    // The path is set before the parent is checked, so a folder that fails to open still has one
    // to report.
    m_pPath = std::make_shared<const CString>((parent.Path() ? *parent.Path() : CString()) + "/" + name);
    if (!parent.IsOpen()) {
        // A parent that was never opened, or was closed, has error 0; EBADF stands in so that a
        // failure never reads as none.
        m_nError = parent.Error() != 0 ? parent.Error() : EBADF;
        return false;
    }
    return OpenAt(parent.Descriptor(), name.c_str());
}

bool CFolder::OpenAt(int dirFd, const char* name)
{
    int fd;
    do {
        // O_PATH gives a descriptor that only serves as a starting point for lookups, so the
        // folder needs no read permission; O_DIRECTORY refuses anything else with ENOTDIR.
        fd = ::openat(dirFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && RetryAfterInterrupt());
    if (fd < 0) {
        m_nError = errno;
        return false;
    }
    m_fd = fd;
    return true;
}

void CFolder::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nError = 0;
    m_pPath.reset();
}

CStatus CreateFolderPath(const CString& path)
{
    if (path.empty())
        return CFailure::Platform(ENOENT, path);
    // Create each prefix that ends before a separator, then the whole path.
    size_t pos = 0;
    for (;;) {
        const size_t slash = path.find('/', pos);
        const CString prefix = slash == CString::npos ? path : path.substr(0, slash);
        // Skips the empty prefix of a leading slash and those of doubled or trailing ones: "a//b/"
        // makes "a", then "a//b".
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), 0777) != 0) {
                // An existing folder is fine, whatever mkdir said about it.
                const int err = errno;
                struct stat st;
                // stat follows links, so a link to a folder passes as one.
                const bool exists = ::stat(prefix.c_str(), &st) == 0;
                if (exists && !S_ISDIR(st.st_mode))
                    return CFailure::Platform(ENOTDIR, prefix);
                // EEXIST with nothing found by stat is, for instance, a dangling link, reported as
                // ENOTDIR.
                if (!exists)
                    return CFailure::Platform(err == EEXIST ? ENOTDIR : err, prefix);
            }
        }
        if (slash == CString::npos)
            break;
        pos = slash + 1;
    }
    return CStatus();
}
