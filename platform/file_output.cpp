// Buffered writing of files: one exclusive writer, blocks written from the
// buffer or straight from the caller's memory, runs of zeros left as holes
// where the file holds zeros already, and a bounded wait once a stop is
// asked for.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

void CFile::OpenPathForWriting(const CString& path)
{
    IgnoreFileSizeSignal();
    // No O_TRUNC: the old content is cut only once the lock is held, so that
    // a second writer never destroys the image of the first.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && RetryAfterInterrupt());
    if (fd < 0)
        Raise(errno, FILE_OP_OPEN);
    const CStatus locked = LockAndTruncate(fd, true);
    if (!locked) {
        ::close(fd);
        RaiseOpenFailure(locked.Errno());
    }
    m_fd = fd;
    LearnZeros();
    if (!m_pBuffer)
        m_pBuffer = AllocateIoBlock(IO_BLOCK_SIZE);
}

void CFile::LearnZeros()
{
    // Only a regular file holds zeros where nothing was written, and only
    // past its end: below it lie the bytes it held when opened.
    struct stat st;
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_nPosition = uint64_t(position);
    m_nZerosFrom = uint64_t(st.st_size);
}

void CFile::RaiseOpenFailure(int err) const
{
    // A lock held by another writer: the file is in use.
    if (err == EWOULDBLOCK)
        throw CFileException(FILE_ERR_SHARING_VIOLATION, m_strPath, err, FILE_OP_OPEN);
    Raise(err, FILE_OP_OPEN);
}

CStatus CFile::LockAndTruncate(int fd, bool truncate) const
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return CFailure::Platform(errno, GetFilePath());
    if (S_ISDIR(st.st_mode))
        return CFailure::Platform(EISDIR, GetFilePath());
    // Devices, FIFOs and pipes are written as they are and shared by
    // nature (any number of runs may write to /dev/null at once); only a
    // regular file is an image of its own, locked and cut.
    if (!S_ISREG(st.st_mode))
        return CStatus();
    // An exclusive advisory lock for as long as the descriptor is open.
    // A file system without locks (EINVAL, ENOLCK, EOPNOTSUPP) is written
    // unlocked; only a lock held by someone else refuses the file.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK)
        return CFailure::Platform(EWOULDBLOCK, GetFilePath());
    // A file that is empty already is not cut: on some file systems (ext4's
    // replace-by-truncate heuristic) a cut makes the close wait for the
    // whole file to be queued for the disk.
    if (truncate && st.st_size > 0) {
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return CFailure::Platform(errno, GetFilePath());
    }
    return CStatus();
}

void CFile::AttachForWriting(int fd, const CString& name)
{
    Begin(name, modeCreateWrite);
    IgnoreFileSizeSignal();
    const CStatus locked = LockAndTruncate(fd, false);
    if (!locked)
        RaiseOpenFailure(locked.Errno());
    m_fd = fd;
    LearnZeros();
    if (!m_pBuffer)
        m_pBuffer = AllocateIoBlock(IO_BLOCK_SIZE);
}

bool CFile::WaitForRoomAfterStop()
{
    if (!m_bBoundedWaits) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        m_bBoundedWaits = true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_WRITE_GRACE_MS);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd room = {m_fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void CFile::BeforeWriteRequest()
{
    // Once a stop is asked for, a write waits no longer than the grace for
    // room (a pipe whose reader has stalled): a signal interrupts a waiting
    // write only once, and what it interrupted may go on waiting after a
    // short transfer.
    if (IsStopRequested() && !m_bBoundedWaits && !WaitForRoomAfterStop()) {
        m_nPendingWriteError = EINTR;
        Raise(EINTR, FILE_OP_WRITE);
    }
}

void CFile::AfterFailedWriteRequest(int err)
{
    errno = err;
    if (RetryAfterInterrupt())
        return;
    if ((err == EINTR || err == EAGAIN || err == EWOULDBLOCK) && IsStopRequested()) {
        if (WaitForRoomAfterStop())
            return;
        err = EINTR;
    }
    m_nPendingWriteError = err;
    Raise(err, FILE_OP_WRITE);
}

void CFile::WriteAt(uint64_t offset, const void* buffer, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t put = ::pwrite(m_fd, p, count, off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            Raise(errno, FILE_OP_WRITE);
        }
        if (put == 0)
            Raise(ENOSPC, FILE_OP_WRITE);
        p += put;
        offset += uint64_t(put);
        count -= size_t(put);
    }
}

void CFile::WriteOut(const uint8_t* data, size_t count)
{
    struct iovec part = {const_cast<uint8_t*>(data), count};
    WriteOutParts(&part, 1);
}

void CFile::WriteOutWithBuffer(const uint8_t* data, size_t count)
{
    struct iovec parts[2] = {{m_pBuffer.get(), m_nBufferUsed}, {const_cast<uint8_t*>(data), count}};
    m_nBufferUsed = 0;  // a failed block is not offered again
    WriteOutParts(parts, 2);
}

void CFile::WriteOutParts(struct iovec* parts, int count)
{
    int first = 0;
    while (first < count && parts[first].iov_len == 0)
        ++first;
    while (first < count) {
        BeforeWriteRequest();
        const ssize_t put = count - first == 1 ? ::write(m_fd, parts[first].iov_base, parts[first].iov_len)
                                               : ::writev(m_fd, parts + first, count - first);
        if (put < 0) {
            AfterFailedWriteRequest(errno);
            continue;
        }
        if (put == 0) {
            // A regular file never takes nothing; treat it as a full disk.
            m_nPendingWriteError = ENOSPC;
            Raise(ENOSPC, FILE_OP_WRITE);
        }
        m_nPosition += uint64_t(put);
        m_bHoleAtEnd = false;
        size_t done = size_t(put);
        while (first < count && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
}

void CFile::Write(const void* buffer, size_t count)
{
    if (m_fd < 0 || m_mode != modeCreateWrite)
        Raise(EBADF, FILE_OP_WRITE);
    if (m_nPendingWriteError != 0)
        Raise(m_nPendingWriteError, FILE_OP_WRITE);
    if (m_nPendingZeros > 0)
        SettleZeros();
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (count >= DIRECT_WRITE_MIN) {
        WriteOutWithBuffer(in, count);
        return;
    }
    while (count > 0) {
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

void CFile::WriteZeros(uint64_t count)
{
    if (m_fd < 0 || m_mode != modeCreateWrite)
        Raise(EBADF, FILE_OP_WRITE);
    if (m_nPendingWriteError != 0)
        Raise(m_nPendingWriteError, FILE_OP_WRITE);
    m_nPendingZeros += count;
    if (!CanSkipZeros())
        SettleZeros();  // into the buffer at once: a pipe takes them as they come
}

bool CFile::CanSkipZeros()
{
    if (m_nSkipZeros < 0) {
        struct stat st;
        const int flags = ::fcntl(m_fd, F_GETFL);
        m_nSkipZeros = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0;
    }
    return m_nSkipZeros == 1;
}

void CFile::SettleZeros()
{
    uint64_t zeros = m_nPendingZeros;
    m_nPendingZeros = 0;
    // Zeros are left unwritten only where the file is known to hold zeros
    // already; before that point they overwrite what the file held.
    uint64_t written = zeros;
    if (CanSkipZeros()) {
        const uint64_t start = m_nPosition + m_nBufferUsed;
        written = start >= m_nZerosFrom ? 0 : std::min(zeros, m_nZerosFrom - start);
        if (zeros - written < ZERO_SKIP_MIN)
            written = zeros;
    }
    AppendZeros(written);
    const uint64_t skipped = zeros - written;
    if (skipped == 0)
        return;
    if (m_nBufferUsed > 0) {
        const size_t n = m_nBufferUsed;
        m_nBufferUsed = 0;
        WriteOut(m_pBuffer.get(), n);
    }
    if (skipped > uint64_t(std::numeric_limits<off_t>::max()) || ::lseek(m_fd, off_t(skipped), SEEK_CUR) < 0) {
        m_nPendingWriteError = skipped > uint64_t(std::numeric_limits<off_t>::max()) ? EFBIG : errno;
        Raise(m_nPendingWriteError, FILE_OP_WRITE);
    }
    m_nPosition += skipped;
    m_bHoleAtEnd = true;
}

void CFile::AppendZeros(uint64_t zeros)
{
    while (zeros > 0) {
        const size_t n = size_t(std::min<uint64_t>(zeros, IO_BLOCK_SIZE - m_nBufferUsed));
        std::memset(m_pBuffer.get() + m_nBufferUsed, 0, n);
        m_nBufferUsed += n;
        zeros -= n;
        if (m_nBufferUsed == IO_BLOCK_SIZE) {
            m_nBufferUsed = 0;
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
    if (m_nPendingZeros > 0)
        SettleZeros();
    if (m_nBufferUsed > 0) {
        const size_t n = m_nBufferUsed;
        m_nBufferUsed = 0;
        WriteOut(m_pBuffer.get(), n);
    }
    // Zeros that end the file are left as a hole only when the file is then
    // extended over them: the bytes read back must be what was written.
    if (m_bHoleAtEnd) {
        struct stat st;
        int rc = ::fstat(m_fd, &st);
        if (rc == 0 && uint64_t(st.st_size) < m_nPosition) {
            do {
                rc = ::ftruncate(m_fd, off_t(m_nPosition));
            } while (rc != 0 && errno == EINTR);
        }
        if (rc != 0) {
            m_nPendingWriteError = errno;
            Raise(errno, FILE_OP_WRITE);
        }
        m_bHoleAtEnd = false;
    }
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
