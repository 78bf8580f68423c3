// Buffered binary files over POSIX descriptors.
#include "platform/file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/small_file.h"
#include "platform/text.h"

namespace {

std::atomic<const std::atomic<bool>*> g_pStopRequest{nullptr};

// After a call failed with errno: whether to make it again.
bool RetryAfterInterrupt()
{
    return errno == EINTR && !IsStopRequested();
}

}  // namespace

void SetStopRequestFlag(const std::atomic<bool>* pFlag)
{
    g_pStopRequest.store(pFlag);
}

bool IsStopRequested()
{
    const std::atomic<bool>* flag = g_pStopRequest.load();
    return flag != nullptr && flag->load();
}

namespace {

std::atomic<SourceOpenHook> g_pfnSourceOpenHook{nullptr};

// The seconds after which the system breaks a lease that its holder keeps
// (/proc/sys/fs/lease-break-time, 45 by default).
int LeaseBreakSeconds()
{
    int seconds = 45;
    if (FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "r")) {
        if (std::fscanf(f, "%d", &seconds) != 1 || seconds < 0)
            seconds = 45;
        std::fclose(f);
    }
    return seconds;
}

}  // namespace

void SetSourceOpenHookForTesting(SourceOpenHook hook)
{
    g_pfnSourceOpenHook.store(hook);
}

void CallSourceOpenHook(const CString& path)
{
    if (const SourceOpenHook hook = g_pfnSourceOpenHook.load())
        hook(path);
}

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
    int fd;
    if (mode == modeRead) {
        const CPathAt at(path);
        if (!at.IsValid())
            Raise(at.Error(), FILE_OP_OPEN);
        OpenForReading(at.Folder(), at.Rest());
        return;
    }
    IgnoreFileSizeSignal();
    // No O_TRUNC: the old content is cut only once the lock is held, so that
    // a second writer never destroys the image of the first.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && RetryAfterInterrupt());
    if (fd < 0)
        Raise(errno, FILE_OP_OPEN);
    const int err = LockAndTruncate(fd, true);
    if (err != 0) {
        ::close(fd);
        RaiseOpenFailure(err);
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

void CFile::OpenIn(const CFolder& folder, const CString& name)
{
    Begin(name, modeRead);
    m_pFolderPath = folder.Path();
    if (!folder.IsOpen())
        Raise(folder.Error() != 0 ? folder.Error() : EBADF, FILE_OP_OPEN);
    OpenForReading(folder.Descriptor(), name.c_str());
}

void CFile::OpenForReading(int folder, const char* rest)
{
    CallSourceOpenHook(GetFilePath());
    int fd;
    do {
        fd = ::openat(folder, rest, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && RetryAfterInterrupt());
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = WaitForLease(folder, rest);
    if (fd < 0)
        Raise(errno, FILE_OP_OPEN);
    // What was opened is what is read: a FIFO or a device swapped in since
    // the folder was listed is refused here, not waited on.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        Raise(err, FILE_OP_OPEN);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            Raise(EISDIR, FILE_OP_OPEN);
        throw CFileException(FILE_ERR_ACCESS_DENIED, GetFilePath(), 0, FILE_OP_OPEN);
    }
    // O_NONBLOCK stays: reads of a regular file do not wait on it, and a
    // read that a file system refuses for it (EAGAIN) clears it and is
    // made again, so what is read never depends on it.
    m_fd = fd;
}

int CFile::WaitForLease(int folder, const char* rest)
{
    // Another program holds a write lease on the file: the open that failed
    // told it to let the file go, and a blocking open would wait for that.
    // The non-blocking one is made again until the lease is gone, a stop is
    // asked for, or the system's own time to break the lease has passed.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(LeaseBreakSeconds() + LEASE_WAIT_EXTRA_SECONDS);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (IsStopRequested()) {
            errno = EINTR;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        int fd;
        do {
            fd = ::openat(folder, rest, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && RetryAfterInterrupt());
        if (fd >= 0 || errno != EWOULDBLOCK)
            return fd;
    }
}

void CFile::ClearNonBlocking()
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        Raise(EAGAIN, FILE_OP_READ);
}

CString CFile::GetFilePath() const
{
    if (!m_pFolderPath)
        return m_strPath;
    return *m_pFolderPath + "/" + m_strPath;
}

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
    m_pPath = std::make_shared<const CString>((parent.Path() ? *parent.Path() : CString()) + "/" + name);
    if (!parent.IsOpen()) {
        m_nError = parent.Error() != 0 ? parent.Error() : EBADF;
        return false;
    }
    return OpenAt(parent.Descriptor(), name.c_str());
}

bool CFolder::OpenAt(int dirFd, const char* name)
{
    int fd;
    do {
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

void CFile::RaiseOpenFailure(int err) const
{
    // A lock held by another writer: the file is in use.
    if (err == EWOULDBLOCK)
        throw CFileException(FILE_ERR_SHARING_VIOLATION, m_strPath, err, FILE_OP_OPEN);
    Raise(err, FILE_OP_OPEN);
}

int CFile::LockAndTruncate(int fd, bool truncate)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // Devices, FIFOs and pipes are written as they are and shared by
    // nature (any number of runs may write to /dev/null at once); only a
    // regular file is an image of its own, locked and cut.
    if (!S_ISREG(st.st_mode))
        return 0;
    // An exclusive advisory lock for as long as the descriptor is open.
    // A file system without locks (EINVAL, ENOLCK, EOPNOTSUPP) is written
    // unlocked; only a lock held by someone else refuses the file.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK)
        return EWOULDBLOCK;
    // A file that is empty already is not cut: on some file systems (ext4's
    // replace-by-truncate heuristic) a cut makes the close wait for the
    // whole file to be queued for the disk.
    if (truncate && st.st_size > 0) {
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return errno;
    }
    return 0;
}

void CFile::AttachForWriting(int fd, const CString& name)
{
    Begin(name, modeCreateWrite);
    IgnoreFileSizeSignal();
    const int err = LockAndTruncate(fd, false);
    if (err != 0)
        RaiseOpenFailure(err);
    m_fd = fd;
    LearnZeros();
    if (!m_pBuffer)
        m_pBuffer = AllocateIoBlock(IO_BLOCK_SIZE);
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
        } while (got < 0 && RetryAfterInterrupt());
        if (got < 0 && errno == EAGAIN) {
            ClearNonBlocking();
            continue;
        }
        if (got < 0)
            Raise(errno, FILE_OP_READ);
        if (got == 0)
            break;  // end of the file
        done += size_t(got);
    }
    return done;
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
    m_nPendingZeros = 0;
}

bool CFile::FindData(uint64_t from, uint64_t* start, uint64_t* end)
{
    constexpr uint64_t NONE = std::numeric_limits<uint64_t>::max();
    if (m_fd < 0 || m_mode != modeRead || from > uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    const off_t data = ::lseek(m_fd, off_t(from), SEEK_DATA);
    bool known = true;
    if (data >= 0) {
        *start = uint64_t(data);
        const off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
        *end = hole >= 0 ? uint64_t(hole) : NONE;
    } else if (errno == ENXIO) {
        *start = *end = NONE;  // nothing but holes (or nothing) from here on
    } else {
        known = false;
    }
    if (::lseek(m_fd, off_t(from), SEEK_SET) < 0)
        return false;
    return known;
}

bool CFile::MayHaveHoles() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return true;
    return uint64_t(st.st_blocks) * 512 < uint64_t(st.st_size);
}

void CFile::Seek(uint64_t offset)
{
    if (m_fd < 0)
        Raise(EBADF, FILE_OP_READ);
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0)
        Raise(offset > uint64_t(std::numeric_limits<off_t>::max()) ? EINVAL : errno, FILE_OP_READ);
}

void CFile::AdviseSequential()
{
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool ReadTextLines(const CString& path, CStringList& lines)
{
    CString content;
    if (!ReadSmallFile(path, &content))
        return false;
    for (CString& line : SplitLines(content))
        lines.push_back(std::move(line));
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
