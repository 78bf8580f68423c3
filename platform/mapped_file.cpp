#include "platform/mapped_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// The mappings guarded against SIGBUS: a page of one that the file no
// longer holds is replaced by a page of zeros, and the mapping is marked.
constexpr int MAX_GUARDED = 16;

struct Guarded {
    std::atomic<uintptr_t> nBegin{0};
    std::atomic<uintptr_t> nEnd{0};
    std::atomic<bool> bFaulted{false};
};

Guarded g_guarded[MAX_GUARDED];
std::mutex g_guardLock;  // taking and giving back slots (not the handler)
struct sigaction g_previous;
bool g_bInstalled = false;

void OnBus(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guarded& g : g_guarded) {
        const uintptr_t begin = g.nBegin.load(std::memory_order_acquire);
        if (begin != 0 && address >= begin && address < g.nEnd.load(std::memory_order_acquire)) {
            const uintptr_t page = address & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
            // A page of zeros over the one the file lost; the access that
            // faulted is made again and reads it.
            if (mmap(reinterpret_cast<void*>(page), size_t(sysconf(_SC_PAGESIZE)), PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                g.bFaulted.store(true, std::memory_order_release);
                return;
            }
        }
    }
    // Not ours: as it would have been without the guard.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) {
            g_previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);  // the access faults again and ends the process
}

int Guard(const uint8_t* data, uint64_t size)
{
    std::lock_guard<std::mutex> lock(g_guardLock);
    if (!g_bInstalled) {
        struct sigaction action {};
        action.sa_sigaction = OnBus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &g_previous) != 0)
            return -1;
        g_bInstalled = true;
    }
    for (int i = 0; i < MAX_GUARDED; ++i)
        if (g_guarded[i].nBegin.load() == 0) {
            g_guarded[i].bFaulted.store(false);
            g_guarded[i].nEnd.store(reinterpret_cast<uintptr_t>(data) + size);
            g_guarded[i].nBegin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
            return i;
        }
    return -1;
}

void Unguard(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(g_guardLock);
    g_guarded[slot].nBegin.store(0, std::memory_order_release);
    g_guarded[slot].nEnd.store(0);
}

}  // namespace

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const CString& path, int* pErrno, bool bSharedLock)
{
    Close();
    // Without waiting: a FIFO opens at once (and is refused below).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *pErrno = errno;
        return false;
    }
    auto fail = [fd, pErrno](int err) {
        *pErrno = err;
        ::close(fd);
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return fail(NOT_A_FILE);
    uint64_t size = uint64_t(st.st_size);
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0)
        return fail(errno);
    if (bSharedLock) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_SH | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        // A file system without locks is read unlocked.
        if (rc != 0 && errno == EWOULDBLOCK)
            return fail(EWOULDBLOCK);
    }
    if (size > 0) {
        void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            return fail(errno);
        // The image is walked from its start to its end.
        ::madvise(p, size_t(size), MADV_SEQUENTIAL);
        m_pData = static_cast<const uint8_t*>(p);
        m_nSize = size;
        m_nGuard = Guard(m_pData, m_nSize);
    }
    m_fd = fd;
    return true;
}

bool CMappedFile::Shrank() const
{
    if (m_nGuard >= 0 && g_guarded[m_nGuard].bFaulted.load(std::memory_order_acquire))
        return true;
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return uint64_t(st.st_size) < m_nSize;
}

void CMappedFile::Close()
{
    Unguard(m_nGuard);
    m_nGuard = -1;
    if (m_pData)
        ::munmap(const_cast<uint8_t*>(m_pData), size_t(m_nSize));
    m_pData = nullptr;
    m_nSize = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PrefaultMapped(const void* address, size_t length)
{
#ifdef MADV_POPULATE_READ
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(address) + length;
    if (length > 0)
        (void)madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_POPULATE_READ);
#else
    (void)address;
    (void)length;
#endif
}
