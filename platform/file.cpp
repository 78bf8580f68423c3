// Buffered binary files over POSIX descriptors: what reading and writing
// share (the state of an open, the error raised, the close without a
// flush). Opening and reading a source: file_input.cpp; buffered writing
// with holes: file_output.cpp.
#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

void CIoBlockFree::operator()(uint8_t* p) const
{
    std::free(p);
}

CIoBlock AllocateIoBlock(size_t size)
{
    static const size_t page = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? size_t(n) : size_t(4096);
    }();
    const size_t rounded = (size + page - 1) / page * page;
    void* p = nullptr;
    if (::posix_memalign(&p, page, rounded == 0 ? page : rounded) != 0)
        throw std::bad_alloc();
    std::memset(p, 0, rounded);
    return CIoBlock(static_cast<uint8_t*>(p));
}

CFile::CFile() = default;

CFile::~CFile()
{
    Abort();
}

void CFile::Raise(int err, int operation) const
{
    throw CFileException(FileCauseFromErrno(err), GetFilePath(), err, operation);
}

void CFile::Begin(const CString& path, OpenMode mode)
{
    Abort();
    m_strPath = path;
    m_pFolderPath.reset();
    m_mode = mode;
    m_nBufferUsed = 0;
    m_nPendingZeros = 0;
    m_nSkipZeros = -1;
    m_nPosition = 0;
    m_nZerosFrom = NO_KNOWN_ZEROS;
    m_bHoleAtEnd = false;
    m_nPendingWriteError = 0;
    m_bBoundedWaits = false;
}

void CFile::Open(const CString& path, OpenMode mode)
{
    Begin(path, mode);
    if (mode == modeRead)
        OpenPathForReading(path);
    else
        OpenPathForWriting(path);
}

CString CFile::GetFilePath() const
{
    if (!m_pFolderPath)
        return m_strPath;
    return *m_pFolderPath + "/" + m_strPath;
}

bool CFile::IsOpen() const
{
    return m_fd >= 0;
}

uint64_t CFile::GetLength() const
{
    if (m_fd < 0)
        Raise(EBADF, FILE_OP_READ);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        Raise(errno, FILE_OP_READ);
    return uint64_t(st.st_size);
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    try {
        Flush();
    } catch (...) {
        Abort();
        throw;
    }
    const int fd = m_fd;
    m_fd = -1;
    m_nBufferUsed = 0;
    // Linux releases the descriptor even when close() reports EINTR, so it
    // is never retried; EINTR is not a failure of the data.
    if (::close(fd) != 0 && errno != EINTR)
        Raise(errno, FILE_OP_CLOSE);
}

void CFile::Abort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nBufferUsed = 0;
    m_nPendingZeros = 0;
}
