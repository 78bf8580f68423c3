#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const CString& path, int* pErrno)
{
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *pErrno = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *pErrno = errno;
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *pErrno = EISDIR;
        ::close(fd);
        return false;
    }
    if (st.st_size > 0) {
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            *pErrno = errno;
            ::close(fd);
            return false;
        }
        // The image is walked from its start to its end.
        ::madvise(p, size_t(st.st_size), MADV_SEQUENTIAL);
        m_pData = static_cast<const uint8_t*>(p);
        m_nSize = uint64_t(st.st_size);
    }
    ::close(fd);
    return true;
}

void CMappedFile::Close()
{
    if (m_pData)
        ::munmap(const_cast<uint8_t*>(m_pData), size_t(m_nSize));
    m_pData = nullptr;
    m_nSize = 0;
}
