// Buffered binary files over POSIX descriptors.
#include "platform/file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/small_file.h"

int FileCauseFromErrno(int err)
{
    switch (err) {
    case 0:
        return FILE_ERR_NONE;
    case ENOENT:
        return FILE_ERR_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FILE_ERR_BAD_PATH;
    case EMFILE:
    case ENFILE:
        return FILE_ERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return FILE_ERR_ACCESS_DENIED;
    case EBADF:
        return FILE_ERR_INVALID_HANDLE;
    case EBUSY:
        return FILE_ERR_REMOVE_CURRENT_DIR;
    case EIO:
        return FILE_ERR_HARD_IO;
    case ETXTBSY:
        return FILE_ERR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FILE_ERR_DISK_FULL;
    default:
        return FILE_ERR_GENERIC;
    }
}

void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

CFile::CFile() = default;

CFile::~CFile()
{
    Abort();
}

void CFile::Raise(int err, int operation) const
{
    throw CFileException(FileCauseFromErrno(err), m_strPath, err, operation);
}

void CFile::Open(const CString& path, OpenMode mode)
{
    Abort();
    m_strPath = path;
    m_mode = mode;
    m_nBufferUsed = 0;
    m_nPendingWriteError = 0;
    int fd;
    if (mode == modeRead) {
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            Raise(errno, FILE_OP_OPEN);
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            Raise(EISDIR, FILE_OP_OPEN);
        }
    } else {
        IgnoreFileSizeSignal();
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            Raise(errno, FILE_OP_OPEN);
    }
    m_fd = fd;
    if (mode == modeCreateWrite && !m_pBuffer)
        m_pBuffer.reset(new uint8_t[IO_BLOCK_SIZE]);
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

size_t CFile::Read(void* buffer, size_t count)
{
    if (m_fd < 0 || m_mode != modeRead)
        Raise(EBADF, FILE_OP_READ);
    // Reads go straight into the caller's memory: every reader asks for
    // large blocks (or a whole small file) at a time, so a buffer of our
    // own would only add a copy.
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got;
        do {
            got = ::read(m_fd, out + done, count - done);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            Raise(errno, FILE_OP_READ);
        if (got == 0)
            break;  // end of the file
        done += size_t(got);
    }
    return done;
}

void CFile::WriteOut(const uint8_t* data, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(m_fd, data, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            m_nPendingWriteError = errno;
            Raise(errno, FILE_OP_WRITE);
        }
        if (put == 0) {
            // A regular file never takes nothing; treat it as a full disk.
            m_nPendingWriteError = ENOSPC;
            Raise(ENOSPC, FILE_OP_WRITE);
        }
        data += put;
        count -= size_t(put);
    }
}

void CFile::Write(const void* buffer, size_t count)
{
    if (m_fd < 0 || m_mode != modeCreateWrite)
        Raise(EBADF, FILE_OP_WRITE);
    if (m_nPendingWriteError != 0)
        Raise(m_nPendingWriteError, FILE_OP_WRITE);
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        if (m_nBufferUsed == 0 && count >= IO_BLOCK_SIZE) {
            const size_t n = count - count % IO_BLOCK_SIZE;
            WriteOut(in, n);
            in += n;
            count -= n;
            continue;
        }
        const size_t n = std::min(count, IO_BLOCK_SIZE - m_nBufferUsed);
        std::memcpy(m_pBuffer.get() + m_nBufferUsed, in, n);
        m_nBufferUsed += n;
        in += n;
        count -= n;
        if (m_nBufferUsed == IO_BLOCK_SIZE) {
            m_nBufferUsed = 0;  // a failed block is not offered again
            WriteOut(m_pBuffer.get(), IO_BLOCK_SIZE);
        }
    }
}

void CFile::Flush()
{
    if (m_fd < 0 || m_mode != modeCreateWrite)
        return;
    if (m_nPendingWriteError != 0)
        Raise(m_nPendingWriteError, FILE_OP_WRITE);
    if (m_nBufferUsed > 0) {
        const size_t n = m_nBufferUsed;
        m_nBufferUsed = 0;
        WriteOut(m_pBuffer.get(), n);
    }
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

bool CFile::DropPartialTail(uint64_t unit)
{
    if (m_fd < 0 || m_mode != modeCreateWrite || unit == 0)
        return false;
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t size = uint64_t(st.st_size);
    if (size % unit == 0)
        return true;
    int rc;
    do {
        rc = ::ftruncate(m_fd, off_t(size - size % unit));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void CFile::Abort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nBufferUsed = 0;
}

bool ReadTextLines(const CString& path, CStringList& lines)
{
    CString content;
    if (!ReadSmallFile(path, &content))
        return false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        const bool terminated = end != CString::npos;
        if (!terminated)
            end = content.size();
        size_t stop = end;
        if (terminated && stop > start && content[stop - 1] == '\r')
            --stop;
        lines.push_back(content.substr(start, stop - start));
        start = end + 1;
    }
    return true;
}

bool CreateFolderPath(const CString& path, int* pErrno)
{
    auto fail = [pErrno](int err) {
        if (pErrno)
            *pErrno = err;
        return false;
    };
    if (path.empty())
        return fail(ENOENT);
    // Create each prefix that ends before a separator, then the whole path.
    size_t pos = 0;
    for (;;) {
        const size_t slash = path.find('/', pos);
        const CString prefix = slash == CString::npos ? path : path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), 0777) != 0) {
                // An existing folder is fine, whatever mkdir said about it.
                const int err = errno;
                struct stat st;
                const bool exists = ::stat(prefix.c_str(), &st) == 0;
                if (exists && !S_ISDIR(st.st_mode))
                    return fail(ENOTDIR);
                if (!exists)
                    return fail(err == EEXIST ? ENOTDIR : err);
            }
        }
        if (slash == CString::npos)
            break;
        pos = slash + 1;
    }
    if (pErrno)
        *pErrno = 0;
    return true;
}
