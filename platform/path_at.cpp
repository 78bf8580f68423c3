// Paths longer than PATH_MAX, opened a stretch at a time.
#include "platform/path_at.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_error.h"

CPathAt::CPathAt(const CString& path) : m_fd(AT_FDCWD), m_strRest(path)
{
    // Every stretch handed to openat ends before a "/" and is shorter than
    // PATH_MAX; the last one is left for the caller's own call.
    while (m_strRest.size() >= PATH_MAX) {
        const size_t cut = m_strRest.rfind('/', PATH_MAX - 1);
        if (cut == CString::npos || cut == 0) {  // a component longer than PATH_MAX
            m_nError = ENAMETOOLONG;
            break;
        }
        const CString stretch = m_strRest.substr(0, cut);
        int fd;
        do {
            fd = ::openat(m_fd, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && RetryAfterInterrupt());
        if (fd < 0) {
            m_nError = errno;
            break;
        }
        if (m_fd != AT_FDCWD)
            ::close(m_fd);
        m_fd = fd;
        const size_t next = m_strRest.find_first_not_of('/', cut);
        m_strRest.erase(0, next == CString::npos ? m_strRest.size() : next);
        if (m_strRest.empty())
            m_strRest.assign(1, '.');  // the path named a folder and ended in "/"
    }
    if (m_nError != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
}

CPathAt::~CPathAt()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
