#include "writer/read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/image_builder.h"
#include "platform/check.h"

namespace {

// The window: at most this many files ahead of the writer, in a ring of at
// most this many bytes (a file read ahead is smaller than a read block of
// the writer, so the ring always holds a few dozen of them).
constexpr size_t WINDOW_FILES = 8192;
constexpr size_t RING_BYTES_MAX = size_t(16) << 20;
// Past four workers the opens come faster than the writer emits them, as
// long as they do not wait on the disk (more only contend for the
// process's descriptor table). When the writer keeps waiting long for them
// (reads from a cold cache), more are started, up to this many.
constexpr unsigned MAX_WORKERS = 4;
constexpr unsigned MAX_WORKERS_WAITED_FOR = 12;
// A wait this long is one for the disk; after this many of them the writer
// starts one more worker.
constexpr auto LONG_WAIT = std::chrono::milliseconds(1);
constexpr unsigned LONG_WAITS_PER_WORKER = 8;
// How often the writer looks again at a file that is not done before it
// sleeps: a worker is often a few microseconds from it.
constexpr int WRITER_SPINS = 2000;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

size_t PlannedBytes(uint64_t size)
{
    return size_t((size + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
}

bool IsDescriptorShortage(const CFileException& e)
{
    return e.m_lOsError == EMFILE || e.m_lOsError == ENFILE;
}

int g_nWorkersOverride = -1;

unsigned UsableCores()
{
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = unsigned(CPU_COUNT(&set));
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    return cores;
}

// Workers, at most `most`, beside the writer: none on one or two
// processors (or what the tests set).
unsigned WorkersUpTo(unsigned most)
{
    if (g_nWorkersOverride >= 0)
        return unsigned(g_nWorkersOverride);
    const unsigned cores = UsableCores();
    return cores <= 2 ? 0 : std::min(most, cores - 1);
}

}  // namespace

unsigned CReadAhead::DefaultWorkers()
{
    return WorkersUpTo(MAX_WORKERS);
}

unsigned CReadAhead::MostWorkers()
{
    return WorkersUpTo(MAX_WORKERS_WAITED_FOR);
}

void CReadAhead::SetWorkersForTesting(int workers)
{
    g_nWorkersOverride = workers;
}

CReadAhead::CReadAhead(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
                       unsigned mostWorkers)
    : m_files(std::move(files)), m_nSmallLimit(smallLimit),
      m_slots(std::min(WINDOW_FILES, std::max<size_t>(m_files.size(), 1)))
{
    INTERNAL_CHECK(smallLimit <= RING_BYTES_MAX);
    uint64_t total = 0;
    for (const CFileEntry* file : m_files) {
        if (file->m_nUdfSize < smallLimit)
            total += PlannedBytes(file->m_nUdfSize);
        if (total >= RING_BYTES_MAX)
            break;
    }
    m_nRingSize = size_t(std::min<uint64_t>(total, RING_BYTES_MAX));
    m_pRing = AllocateIoBlock(m_nRingSize);
    m_nMostWorkers = std::max(workers, mostWorkers);
    for (unsigned i = 0; i < workers; ++i)
        if (!StartWorker())
            break;  // the writer reads what the workers that started do not
}

bool CReadAhead::StartWorker()
{
    // The workers take no signals: a Ctrl-C reaches the writer's thread and
    // interrupts the call it waits in.
    sigset_t all;
    sigset_t old;
    ::sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        ::sigdelset(&all, sig);
    const bool masked = ::pthread_sigmask(SIG_BLOCK, &all, &old) == 0;
    bool started = true;
    try {
        m_threads.emplace_back(&CReadAhead::Work, this);
    } catch (const std::system_error&) {
        started = false;
        m_nMostWorkers = unsigned(m_threads.size());
    }
    if (masked)
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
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

bool CReadAhead::ClaimFiles(Claim& claim)
{
    claim.first = m_nNext;
    claim.count = 0;
    const size_t taken = m_nTaken.load();
    size_t used = m_nRingUsed.load();
    if (used == 0)
        m_nRingHead = 0;
    const size_t most = sizeof claim.offsets / sizeof claim.offsets[0];
    while (claim.count < most && m_nNext < m_files.size()) {
        const size_t index = m_nNext;
        if (index >= taken + m_slots.size())
            break;
        const uint64_t size = m_files[index]->m_nUdfSize;
        Slot& slot = SlotOf(index);
        slot.result = Result{};
        if (size >= m_nSmallLimit) {
            slot.span = 0;  // streamed by the writer
        } else {
            if (m_bHeld.load())
                break;
            const size_t need = PlannedBytes(size);
            size_t offset = m_nRingHead;
            size_t span = need;
            if (offset + need > m_nRingSize) {
                span += m_nRingSize - offset;  // the ring's end is skipped
                offset = 0;
            }
            if (used + span > m_nRingSize)
                break;
            m_nRingHead = offset + need;
            used = m_nRingUsed.fetch_add(span) + span;
            slot.span = span;
            claim.offsets[claim.count] = offset;
        }
        slot.state.store(CLAIMED);
        ++m_nNext;
        ++claim.count;
    }
    return claim.count > 0;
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
            if (m_bWriterWaits.load())
                m_cvWriter.notify_one();
        }
    };
    Claim claim;
    for (;;) {
        if (m_bQuit || m_nNext >= m_files.size() || IsStopRequested()) {
            folders.Release();
            keepsFolder(false);
            return;
        }
        if (!ClaimFiles(claim)) {
            // The writer's releases wake a worker only when one waits: it
            // is counted before the window is looked at again.
            m_nWorkersWaiting.fetch_add(1);
            if (!ClaimFiles(claim)) {
                if (m_bHeld.load()) {
                    folders.Release();  // the writer needs the descriptor
                    keepsFolder(false);
                }
                m_cvWorkers.wait(lock);
                m_nWorkersWaiting.fetch_sub(1);
                continue;
            }
            m_nWorkersWaiting.fetch_sub(1);
        }
        ++m_nOpen;
        lock.unlock();
        for (size_t i = 0; i < claim.count; ++i) {
            const size_t index = claim.first + i;
            const CFileEntry& file = *m_files[index];
            Slot& slot = SlotOf(index);
            // A hold or a stop leaves the rest of the claim to the writer.
            if (file.m_nUdfSize < m_nSmallLimit && !m_bHeld.load() && !IsStopRequested())
                ReadOne(file, folders, m_pRing.get() + claim.offsets[i], slot.result);
            Finish(slot);
        }
        lock.lock();
        --m_nOpen;
        keepsFolder(folders.Holds());
        if (m_bWriterWaits.load())
            m_cvWriter.notify_one();
    }
}

void CReadAhead::Finish(Slot& slot)
{
    slot.state.store(DONE);
    if (m_bWriterWaits.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    INTERNAL_CHECK(index == m_nTaken.load());
    Slot& slot = SlotOf(index);
    // A worker has claimed the file: it is often a few microseconds from
    // done. An unclaimed one is not waited for here.
    for (int i = 0; i < WRITER_SPINS && slot.state.load() == CLAIMED; ++i)
        CpuRelax();
    if (slot.state.load() != DONE) {
        const auto start = std::chrono::steady_clock::now();
        bool waited = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (index >= m_nNext) {
                // No worker has come this far: the writer takes the file itself.
                m_nNext = index + 1;
                slot.span = 0;
                slot.result = Result{};
                slot.state.store(DONE);
                return Result{};
            }
            // Set before the state is looked at again: a worker that
            // finishes the file now sees it and wakes the writer.
            m_bWriterWaits.store(true);
            while (slot.state.load() != DONE) {
                m_cvWriter.wait(lock);
                waited = true;
            }
            m_bWriterWaits.store(false);
        }
        // Waiting long and often: the workers wait on the disk, and more
        // of them keep more reads in flight.
        if (waited && std::chrono::steady_clock::now() - start >= LONG_WAIT &&
            ++m_nLongWaits % LONG_WAITS_PER_WORKER == 0 && !m_threads.empty() &&
            m_threads.size() < m_nMostWorkers)
            StartWorker();
    }
    return std::move(slot.result);
}

void CReadAhead::Release(size_t index)
{
    INTERNAL_CHECK(index == m_nTaken.load());
    Slot& slot = SlotOf(index);
    const size_t span = slot.span;
    slot.span = 0;
    slot.result = Result{};
    slot.state.store(UNCLAIMED);
    m_nRingUsed.fetch_sub(span);
    m_nTaken.store(index + 1);
    // Counted before a waiting worker looks at the window again: either it
    // sees this release or the notification comes after its wait began.
    if (m_nWorkersWaiting.load() > 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cvWorkers.notify_all();
    }
}

void CReadAhead::HoldOpens()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bHeld.store(true);
    m_cvWorkers.notify_all();  // waiting workers close the folders they keep
    m_bWriterWaits.store(true);
    while (m_nOpen > 0 || m_nFolders > 0)
        m_cvWriter.wait(lock);
    m_bWriterWaits.store(false);
}

void CReadAhead::ResumeOpens()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld.store(false);
    }
    m_cvWorkers.notify_all();
}
