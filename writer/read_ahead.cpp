#include "writer/read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/image_builder.h"

namespace {

// The window: at most this many files ahead of the writer, in a ring of at
// most this many bytes (a file read ahead is smaller than a read block of
// the writer, so the ring always holds a few dozen of them).
constexpr size_t WINDOW_FILES = 8192;
constexpr size_t RING_BYTES_MAX = size_t(16) << 20;
// Past four workers the opens come faster than the writer emits them.
constexpr unsigned MAX_WORKERS = 4;

size_t PlannedBytes(uint64_t size)
{
    return size_t((size + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
}

bool IsDescriptorShortage(const CFileException& e)
{
    return e.m_lOsError == EMFILE || e.m_lOsError == ENFILE;
}

int g_nWorkersOverride = -1;

}  // namespace

unsigned CReadAhead::DefaultWorkers()
{
    if (g_nWorkersOverride >= 0)
        return unsigned(g_nWorkersOverride);
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = unsigned(CPU_COUNT(&set));
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    if (cores <= 2)
        return 0;
    return std::min(MAX_WORKERS, cores - 1);
}

void CReadAhead::SetWorkersForTesting(int workers)
{
    g_nWorkersOverride = workers;
}

CReadAhead::CReadAhead(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers)
    : m_files(std::move(files)), m_nSmallLimit(smallLimit),
      m_slots(std::min(WINDOW_FILES, std::max<size_t>(m_files.size(), 1)))
{
    assert(smallLimit <= RING_BYTES_MAX);
    uint64_t total = 0;
    for (const CFileEntry* file : m_files) {
        if (file->m_nUdfSize < smallLimit)
            total += PlannedBytes(file->m_nUdfSize);
        if (total >= RING_BYTES_MAX)
            break;
    }
    m_nRingSize = size_t(std::min<uint64_t>(total, RING_BYTES_MAX));
    m_pRing = AllocateIoBlock(m_nRingSize);
    // The workers take no signals: a Ctrl-C reaches the writer's thread and
    // interrupts the call it waits in.
    sigset_t all;
    sigset_t old;
    ::sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        ::sigdelset(&all, sig);
    const bool masked = ::pthread_sigmask(SIG_BLOCK, &all, &old) == 0;
    for (unsigned i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back(&CReadAhead::Work, this);
        } catch (const std::system_error&) {
            break;  // the writer reads what the workers that started do not
        }
    }
    if (masked)
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

CReadAhead::~CReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_cvWorkers.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CSourceFolders::Open(CFile& source, const CFileEntry& file)
{
    const CFileEntry* folder = file.m_pParent;
    if (folder == nullptr) {
        source.Open(file.GetPath(), CFile::modeRead);
        return;
    }
    if (folder != m_pFolder || !m_folder.IsOpen()) {
        // A folder that cannot be opened is tried again for the next file:
        // its error is raised for this one.
        m_pFolder = m_folder.Open(folder->GetPath()) ? folder : nullptr;
    }
    source.OpenIn(m_folder, file.m_strName);
}

void CSourceFolders::Release()
{
    m_folder.Close();
    m_pFolder = nullptr;
}

void CReadAhead::Work()
{
    CSourceFolders folders;
    bool counted = false;  // `folders` counted in m_nFolders
    std::unique_lock<std::mutex> lock(m_mutex);
    auto keepsFolder = [&](bool keeps) {
        if (keeps == counted)
            return;
        counted = keeps;
        if (keeps) {
            ++m_nFolders;
        } else {
            --m_nFolders;
            if (m_bWriterWaits)
                m_cvWriter.notify_one();
        }
    };
    for (;;) {
        if (m_bQuit || m_nNext >= m_files.size() || IsStopRequested()) {
            folders.Release();
            keepsFolder(false);
            return;
        }
        const size_t index = m_nNext;
        const CFileEntry& file = *m_files[index];
        Slot& slot = SlotOf(index);
        bool room = index < m_nTaken + m_slots.size();
        const bool small = file.m_nUdfSize < m_nSmallLimit;
        size_t offset = 0;
        size_t span = 0;
        const size_t need = small ? PlannedBytes(file.m_nUdfSize) : 0;
        if (room && small) {
            if (m_nRingUsed == 0)
                m_nRingHead = 0;
            offset = m_nRingHead;
            span = need;
            if (offset + need > m_nRingSize) {
                span += m_nRingSize - offset;  // the ring's end is skipped
                offset = 0;
            }
            room = !m_bHeld && m_nRingUsed + span <= m_nRingSize;
        }
        if (!room) {
            if (m_bHeld) {
                folders.Release();  // the writer needs the descriptor
                keepsFolder(false);
            }
            ++m_nWorkersWaiting;
            m_cvWorkers.wait(lock);
            --m_nWorkersWaiting;
            continue;
        }
        ++m_nNext;
        slot.result = Result{};
        slot.span = span;
        if (!small) {
            slot.state = DONE;  // streamed by the writer
        } else {
            m_nRingHead = offset + need;
            m_nRingUsed += span;
            slot.state = CLAIMED;
            ++m_nOpen;
            lock.unlock();
            Result result;
            ReadOne(file, folders, m_pRing.get() + offset, result);
            lock.lock();
            keepsFolder(folders.Holds());
            slot.result = std::move(result);
            slot.state = DONE;
            --m_nOpen;
        }
        if (m_bWriterWaits)
            m_cvWriter.notify_one();
    }
}

void CReadAhead::ReadOne(const CFileEntry& file, CSourceFolders& folders, uint8_t* data, Result& result)
{
    CFile source;
    try {
        folders.Open(source, file);
    } catch (const CFileException& e) {
        if (IsDescriptorShortage(e)) {
            folders.Release();
            return;  // OWN: the writer opens it itself
        }
        result.state = Result::OPEN_FAILED;
        result.error = e;
        return;
    }
    try {
        const size_t size = size_t(file.m_nUdfSize);
        // A file that grew since planning gives only its planned bytes; one
        // that shrank is followed by zeros.
        const size_t got = size > 0 ? source.Read(data, size) : 0;
        std::memset(data + got, 0, PlannedBytes(size) - got);
        source.Close();
        result.state = Result::READY;
        result.data = data;
    } catch (const CFileException& e) {
        source.Abort();
        result.state = Result::READ_FAILED;
        result.error = e;
    }
}

CReadAhead::Result CReadAhead::Take(size_t index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    assert(index == m_nTaken);
    Slot& slot = SlotOf(index);
    if (index >= m_nNext) {
        // No worker has come this far: the writer takes the file itself.
        m_nNext = index + 1;
        slot.state = DONE;
        slot.span = 0;
        slot.result = Result{};
        return Result{};
    }
    while (slot.state != DONE) {
        m_bWriterWaits = true;
        m_cvWriter.wait(lock);
    }
    m_bWriterWaits = false;
    return std::move(slot.result);
}

void CReadAhead::Release(size_t index)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        assert(index == m_nTaken);
        Slot& slot = SlotOf(index);
        m_nRingUsed -= slot.span;
        slot.span = 0;
        slot.state = UNCLAIMED;
        slot.result = Result{};
        m_nTaken = index + 1;
        if (m_nWorkersWaiting == 0)
            return;
    }
    m_cvWorkers.notify_all();
}

void CReadAhead::HoldOpens()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bHeld = true;
    m_cvWorkers.notify_all();  // waiting workers close the folders they keep
    while (m_nOpen > 0 || m_nFolders > 0) {
        m_bWriterWaits = true;
        m_cvWriter.wait(lock);
    }
    m_bWriterWaits = false;
}

void CReadAhead::ResumeOpens()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld = false;
    }
    m_cvWorkers.notify_all();
}
