// Opening and reading source files: a regular file only, opened without
// waiting on a FIFO or a lease, read blocking; the holes of a sparse file.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/small_file.h"
#include "platform/text.h"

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

void CFile::OpenPathForReading(const CString& path)
{
    const CPathAt at(path);
    if (!at.IsValid())
        Raise(at.Error(), FILE_OP_OPEN);
    OpenForReading(at.Folder(), at.Rest());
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
    const CResult<CString> content = ReadSmallFile(path);
    if (!content)
        return false;
    for (CString& line : SplitLines(content.Value()))
        lines.push_back(std::move(line));
    return true;
}
