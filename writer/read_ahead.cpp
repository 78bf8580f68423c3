#include "writer/read_ahead.h"

#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "writer/image_builder.h"
#include "platform/check.h"
#include "platform/processors.h"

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
// The writer's releases wake waiting workers once this share (1/n) of the
// window's slots and of its ring is free, or once no more than this many
// claimed files are left ahead of it.
constexpr size_t WAKE_ROOM_SHARE = 4;
constexpr size_t WAKE_AHEAD_FILES = 64;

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

// The stream keeps at most this many pieces ready (its data pieces are
// bounded by STREAM_BLOCKS; the rest are holes and the ends of files).
constexpr size_t STREAM_PIECES = 64;
// The stream takes a descriptor beside the workers': it runs only where the
// process may open at least this many.
constexpr rlim_t STREAM_MIN_DESCRIPTORS = 64;
constexpr uint64_t NO_OFFSET = std::numeric_limits<uint64_t>::max();

int g_nWorkersOverride = -1;

// While it lives, the calling thread takes no signals but those of its own
// faults, and so neither does a thread it starts meanwhile: the helpers
// take none, and a Ctrl-C reaches the writer's thread and interrupts the
// call it waits in.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t all;
        ::sigfillset(&all);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
            ::sigdelset(&all, sig);
        m_bMasked = ::pthread_sigmask(SIG_BLOCK, &all, &m_old) == 0;
    }
    ~SignalsBlocked()
    {
        if (m_bMasked)
            ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_old;
    bool m_bMasked = false;
};

std::vector<size_t> LargeFiles(const std::vector<const CFileEntry*>& files, uint64_t smallLimit)
{
    std::vector<size_t> large;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i]->m_nUdfSize >= smallLimit)
            large.push_back(i);
    return large;
}

// Workers, at most `most`, beside the writer (or what the tests set).
unsigned WorkersUpTo(unsigned most)
{
    if (g_nWorkersOverride >= 0)
        return unsigned(g_nWorkersOverride);
    return PoolWorkers(most);
}

}  // namespace

// The window itself: everything the workers share. A worker holds it by
// pointer; the owner frees it, or, when it left workers behind, the last of
// them does.
class CReadAheadWindow {
public:
    typedef CReadAhead::Result Result;

    typedef CReadAhead::Piece Piece;

    CReadAheadWindow(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
                     unsigned mostWorkers, bool stream);
    ~CReadAheadWindow();

    // Ends the workers: true when all have ended within READ_AHEAD_END_WAIT
    // (the owner then frees the window), false when some were left (the
    // last of them frees it).
    bool End();

    unsigned Workers() const { return unsigned(m_threads.size()); }
    Result Take(size_t index);
    void Release(size_t index);
    void HoldOpens();
    void ResumeOpens();
    bool Streamed(size_t index) const { return m_bStream && m_files[index]->m_nUdfSize >= m_nSmallLimit; }
    Piece TakePiece(size_t index);
    void ReleasePiece();

private:
    enum SlotState { UNCLAIMED, CLAIMED, DONE };
    struct Slot {
        // Set DONE by whoever finished the file, after its result; the
        // writer resets the slot before it lets a worker claim it again.
        std::atomic<int> state{UNCLAIMED};
        Result result;
        size_t span = 0;  // ring bytes it took, with any stretch skipped at the ring's end
    };
    // The files a worker claimed at once: [first, first + count), their
    // buffers at `offsets` (small files only).
    struct Claim {
        size_t first = 0;
        size_t count = 0;
        size_t offsets[16];
    };
    // What a worker reads of one entry, copied while the tree is sure to be
    // there (m_treeMutex shared, not left).
    struct FileCopy {
        const CFileEntry* pFolder = nullptr;
        FolderRoute route;  // how the worker's folders reach it
        CString strName;        // in the folder, or the whole path without one
        uint64_t nSize = 0;
    };

    // Starts one more worker; false when the system refuses it.
    bool StartWorker();
    void Work();
    void WorkOn(std::unique_lock<std::mutex>& lock, CSourceFolders& folders, bool& counted);
    // Claims the next files that have room (m_mutex held); false when the
    // next one has none.
    bool ClaimFiles(Claim& claim);
    // Copies what ReadOne needs of the file (false: the window was left and
    // the tree may be gone).
    bool CopyFile(size_t index, const CSourceFolders& folders, FileCopy& copy);
    // Opens and reads one file into `data` (sized for its planned sectors).
    void ReadOne(const FileCopy& file, CSourceFolders& folders, uint8_t* data, Result& result);
    // Marks a file done and wakes the writer if it waits for it.
    void Finish(Slot& slot);

    // The stream's thread: reads the large files in order into pieces.
    void Stream();
    // Streams the large file numbered `index`; false when the stream ends.
    bool StreamFile(size_t index);
    // Adds a piece for the writer, waiting for room (m_mutex not held);
    // false when the stream is to end instead.
    bool PutPiece(size_t index, Piece piece, int block);
    // A free block of the stream, waiting for one; null when the stream is
    // to end.
    uint8_t* NextBlock();
    // Whether the stream is to end (m_mutex held).
    bool StreamEnds() const { return m_bQuit || m_bLeft.load() || IsStopRequested(); }
    // Whether a release that leaves `taken` files taken and `used` ring
    // bytes in use wakes the waiting workers (see Release).
    bool WakesWorkers(size_t taken, size_t used) const;
    Slot& SlotOf(size_t index) { return m_slots[index % m_slots.size()]; }

    const std::vector<const CFileEntry*> m_files;
    const uint64_t m_nSmallLimit;
    std::vector<Slot> m_slots;  // the window's files, by index modulo its size
    CIoBlock m_pRing;
    size_t m_nRingSize = 0;

    // Claims, the hold and the ends go through m_mutex; a file's result and
    // the writer's releases through the atomics, each waking the other side
    // only when it waits.
    std::mutex m_mutex;
    std::condition_variable m_cvWorkers;  // room in the window, or an end
    std::condition_variable m_cvWriter;   // a file is done, no open is left, or a worker ended
    // Next file to claim: changed under m_mutex, read by the writer's
    // releases without it.
    std::atomic<size_t> m_nNext{0};
    std::atomic<size_t> m_nTaken{0};     // files before it are released by the writer
    size_t m_nRingHead = 0;  // where the next buffer starts
    std::atomic<size_t> m_nRingUsed{0};
    unsigned m_nOpen = 0;    // workers between their claim and its end
    unsigned m_nFolders = 0; // workers that keep a folder open
    unsigned m_nRunning = 0; // workers that have not ended
    std::atomic<bool> m_bHeld{false};
    bool m_bQuit = false;
    std::atomic<bool> m_bWriterWaits{false};
    std::atomic<unsigned> m_nWorkersWaiting{0};
    unsigned m_nMostWorkers = 0;
    unsigned m_nLongWaits = 0;  // the writer's long waits for a file (its thread only)
    // Workers read the tree only while they hold it shared; once the window
    // is left (m_bLeft), End has waited for those readings and none starts.
    std::shared_mutex m_treeMutex;
    std::atomic<bool> m_bLeft{false};
    std::exception_ptr m_pWorkerFailure;  // thrown outside any file (m_mutex)
    std::vector<std::thread> m_threads;   // started by the writer's thread, joined or detached by End

    // The stream (its queue and blocks under m_mutex).
    std::vector<size_t> m_large;         // the files the stream reads (m_nSmallLimit bytes or more)
    const bool m_bStream;
    std::thread m_stream;
    CIoBlock m_pBlocks;                  // STREAM_BLOCKS blocks of STREAM_BLOCK bytes
    std::vector<int> m_freeBlocks;       // blocks neither filled nor handed out
    std::deque<std::pair<size_t, Piece>> m_pieces;  // (file, piece), in order
    std::deque<int> m_pieceBlocks;       // the block of each DATA piece in m_pieces and handed out, in order
    size_t m_nStreamNext = NO_OFFSET;    // the file the stream reads, or none (it has ended)
    size_t m_nStreamCut = NO_OFFSET;     // the file the stream ended in, before its last piece
    bool m_bStreamWaits = false;         // for room or a block
};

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

bool CReadAhead::StreamHelps()
{
    // On two processors the stream slowed large files down (it takes turns
    // with the writer and the kernel's writeback): it follows the pools.
    if (g_nWorkersOverride == 0 || (g_nWorkersOverride < 0 && PoolWorkers(1) == 0))
        return false;
    struct rlimit limit;
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= STREAM_MIN_DESCRIPTORS);
}

CReadAhead::CReadAhead(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
                       unsigned mostWorkers, bool stream)
    : m_pWindow(new CReadAheadWindow(std::move(files), smallLimit, workers, mostWorkers, stream))
{
}

CReadAhead::~CReadAhead()
{
    if (m_pWindow->End())
        delete m_pWindow;
}

unsigned CReadAhead::Workers() const
{
    return m_pWindow->Workers();
}

CReadAhead::Result CReadAhead::Take(size_t index)
{
    return m_pWindow->Take(index);
}

void CReadAhead::Release(size_t index)
{
    m_pWindow->Release(index);
}

void CReadAhead::HoldOpens()
{
    m_pWindow->HoldOpens();
}

bool CReadAhead::Streamed(size_t index) const
{
    return m_pWindow->Streamed(index);
}

CReadAhead::Piece CReadAhead::TakePiece(size_t index)
{
    return m_pWindow->TakePiece(index);
}

void CReadAhead::ReleasePiece()
{
    m_pWindow->ReleasePiece();
}

void CReadAhead::ResumeOpens()
{
    m_pWindow->ResumeOpens();
}

CReadAheadWindow::CReadAheadWindow(std::vector<const CFileEntry*> files, uint64_t smallLimit, unsigned workers,
                                   unsigned mostWorkers, bool stream)
    : m_files(std::move(files)), m_nSmallLimit(smallLimit),
      m_slots(std::min(WINDOW_FILES, std::max<size_t>(m_files.size(), 1))),
      m_large(stream ? LargeFiles(m_files, smallLimit) : std::vector<size_t>()), m_bStream(!m_large.empty())
{
    INTERNAL_CHECK(smallLimit <= RING_BYTES_MAX);
    uint64_t total = 0;
    for (const CFileEntry* file : m_files) {
        if (workers == 0)
            break;  // nothing is read ahead into the ring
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
    if (m_bStream) {
        m_pBlocks = AllocateIoBlock(STREAM_BLOCK * STREAM_BLOCKS);
        for (size_t i = 0; i < STREAM_BLOCKS; ++i)
            m_freeBlocks.push_back(int(i));
        m_nStreamNext = 0;
        const SignalsBlocked blocked;  // inherited by the stream
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nRunning;
        }
        try {
            m_stream = std::thread(&CReadAheadWindow::Stream, this);
        } catch (...) {
            // No thread: the writer reads the large files itself.
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nRunning;
            m_nStreamNext = NO_OFFSET;
        }
    }
}

bool CReadAheadWindow::StartWorker()
{
    const SignalsBlocked blocked;  // inherited by the worker
    bool started = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nRunning;
    }
    try {
        m_threads.emplace_back(&CReadAheadWindow::Work, this);
    } catch (...) {
        // No thread (or no memory for one): the writer reads what it would have.
        started = false;
        m_nMostWorkers = unsigned(m_threads.size());
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nRunning;
    }
    return started;
}

CReadAheadWindow::~CReadAheadWindow()
{
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    if (m_stream.joinable())
        m_stream.join();
}

bool CReadAheadWindow::End()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bQuit = true;
    m_cvWorkers.notify_all();
    m_bWriterWaits.store(true);
    const bool ended = m_cvWriter.wait_for(lock, READ_AHEAD_END_WAIT, [this] { return m_nRunning == 0; });
    m_bWriterWaits.store(false);
    if (ended) {
        lock.unlock();
        for (std::thread& t : m_threads)
            t.join();
        if (m_stream.joinable())
            m_stream.join();
        return true;
    }
    // A worker waits on a file system that does not answer. Once every
    // reading of the tree in progress is over, no worker starts one again;
    // each ends on its own when its call returns, and the last frees the
    // window (it cannot do so before the lock is let go here).
    {
        std::unique_lock<std::shared_mutex> tree(m_treeMutex);
        m_bLeft.store(true);
    }
    for (std::thread& t : m_threads)
        t.detach();
    if (m_stream.joinable())
        m_stream.detach();
    return false;
}

bool CReadAheadWindow::ClaimFiles(Claim& claim)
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
        m_nNext.store(index + 1);
        ++claim.count;
    }
    return claim.count > 0;
}

void CReadAheadWindow::Work()
{
    CSourceFolders folders;
    bool counted = false;  // `folders` counted in m_nFolders
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    try {
        lock.lock();
        WorkOn(lock, folders, counted);
    } catch (...) {
        // Outside any file (the files it claimed are finished): the writer
        // throws it again at its next wait.
        if (!lock.owns_lock())
            lock.lock();
        if (!m_pWorkerFailure)
            m_pWorkerFailure = std::current_exception();
    }
    folders.Release();
    if (counted)
        --m_nFolders;
    --m_nRunning;
    const bool last = m_bLeft.load() && m_nRunning == 0;
    if (m_bWriterWaits.load())
        m_cvWriter.notify_all();
    lock.unlock();
    if (last)
        delete this;  // left by the writer: the last worker frees the window
}

void CReadAheadWindow::WorkOn(std::unique_lock<std::mutex>& lock, CSourceFolders& folders, bool& counted)
{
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
    FileCopy copy;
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
            Slot& slot = SlotOf(index);
            // A hold, a stop or the end leaves the rest of the claim to the
            // writer (or to nobody).
            try {
                if (!m_bHeld.load() && !IsStopRequested() && CopyFile(index, folders, copy))
                    ReadOne(copy, folders, m_pRing.get() + claim.offsets[i], slot.result);
            } catch (...) {
                slot.result = Result{};
                slot.result.state = Result::FAILED;
                slot.result.failure = std::current_exception();
            }
            Finish(slot);
        }
        lock.lock();
        --m_nOpen;
        keepsFolder(folders.Holds());
        if (m_bWriterWaits.load())
            m_cvWriter.notify_one();
    }
}

bool CReadAheadWindow::CopyFile(size_t index, const CSourceFolders& folders, FileCopy& copy)
{
    std::shared_lock<std::shared_mutex> tree(m_treeMutex);
    if (m_bLeft.load())
        return false;
    const CFileEntry& file = *m_files[index];
    if (file.m_nUdfSize >= m_nSmallLimit)
        return false;  // streamed by the writer
    copy.nSize = file.m_nUdfSize;
    copy.pFolder = file.HasOwnPath() ? nullptr : file.m_pParent;
    if (copy.pFolder == nullptr) {
        copy.strName = file.GetPath();
    } else {
        copy.strName = file.m_strName;
        copy.route = folders.RouteTo(copy.pFolder);
    }
    return true;
}

void CReadAheadWindow::Finish(Slot& slot)
{
    slot.state.store(DONE);
    if (m_bWriterWaits.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cvWriter.notify_one();
    }
}

void CReadAheadWindow::ReadOne(const FileCopy& file, CSourceFolders& folders, uint8_t* data, Result& result)
{
    CFile source;
    try {
        folders.Open(source, file.route, file.strName);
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
        const size_t size = size_t(file.nSize);
        // A file that grew or shrank since planning would give an image
        // that differs from its folder: it fails the image.
        const size_t got = size > 0 ? source.Read(data, size) : 0;
        if (got != size || source.GetLength() != file.nSize) {
            result.state = Result::CHANGED;
            result.error = CFileException(FILE_ERR_GENERIC, source.GetFilePath(), 0, FILE_OP_READ);
            source.Abort();
            return;
        }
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

CReadAhead::Result CReadAheadWindow::Take(size_t index)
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
                if (m_pWorkerFailure) {
                    m_bWriterWaits.store(false);
                    std::rethrow_exception(m_pWorkerFailure);
                }
                if (IsStopRequested()) {
                    // The worker may be stuck in its open or read: the
                    // image ends here without it.
                    m_bWriterWaits.store(false);
                    Result stopped;
                    stopped.state = Result::STOPPED;
                    return stopped;
                }
                m_cvWriter.wait_for(lock, READ_AHEAD_STOP_POLL);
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

void CReadAheadWindow::Release(size_t index)
{
    INTERNAL_CHECK(index == m_nTaken.load());
    Slot& slot = SlotOf(index);
    const size_t span = slot.span;
    slot.span = 0;
    slot.result = Result{};
    slot.state.store(UNCLAIMED);
    const size_t used = m_nRingUsed.fetch_sub(span) - span;
    m_nTaken.store(index + 1);
    // Counted before a waiting worker looks at the window again: either it
    // sees this release or the notification comes after its wait began.
    if (m_nWorkersWaiting.load() > 0 && WakesWorkers(index + 1, used)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cvWorkers.notify_all();
    }
}

bool CReadAheadWindow::WakesWorkers(size_t taken, size_t used) const
{
    // Woken for every file, the workers would each claim the one file that
    // fits and wait again, and the writer would pay a wake-up a file. They
    // are woken once both the free slots and the free ring bytes reach a
    // share of the window (then they claim many files at once), or when
    // few claimed files are left ahead of the writer. Workers wait only
    // after their claims are done, and room only grows while they wait, so
    // one of the releases to come crosses the mark (the last one frees the
    // whole window) and the writer never waits for a sleeping worker: it
    // takes a file no worker has claimed itself.
    const size_t ahead = m_nNext.load() - taken;  // claimed (or done), not yet taken
    if (ahead <= WAKE_AHEAD_FILES)
        return true;
    return m_slots.size() - ahead >= m_slots.size() / WAKE_ROOM_SHARE &&
           m_nRingSize - used >= m_nRingSize / WAKE_ROOM_SHARE;
}

void CReadAheadWindow::HoldOpens()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bHeld.store(true);
    m_cvWorkers.notify_all();  // waiting workers close the folders they keep
    m_bWriterWaits.store(true);
    while ((m_nOpen > 0 || m_nFolders > 0) && !IsStopRequested())
        m_cvWriter.wait_for(lock, READ_AHEAD_STOP_POLL);
    m_bWriterWaits.store(false);
}

void CReadAheadWindow::ResumeOpens()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld.store(false);
    }
    m_cvWorkers.notify_all();
}

// --- The stream of the large files -----------------------------------------

void CReadAheadWindow::Stream()
{
    std::exception_ptr failure;
    try {
        for (const size_t index : m_large)
            if (!StreamFile(index))
                break;
    } catch (...) {
        failure = std::current_exception();  // outside any file: thrown again by the writer's next wait
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (failure && !m_pWorkerFailure)
        m_pWorkerFailure = failure;
    m_nStreamNext = NO_OFFSET;
    --m_nRunning;
    const bool last = m_bLeft.load() && m_nRunning == 0;
    m_cvWriter.notify_all();
    lock.unlock();
    if (last)
        delete this;  // left by the writer: the last thread frees the window
}

bool CReadAheadWindow::StreamFile(size_t index)
{
    CString path;
    uint64_t size = 0;
    {
        std::shared_lock<std::shared_mutex> tree(m_treeMutex);
        if (m_bLeft.load())
            return false;
        const CFileEntry& file = *m_files[index];
        path = file.GetPath();
        size = file.m_nUdfSize;
    }
    {
        // No open while the writer holds them (it needs the descriptors).
        std::unique_lock<std::mutex> lock(m_mutex);
        m_nStreamNext = index;
        while (m_bHeld.load() && !StreamEnds()) {
            m_bStreamWaits = true;
            m_cvWorkers.wait_for(lock, READ_AHEAD_STOP_POLL);
        }
        m_bStreamWaits = false;
        if (StreamEnds()) {
            m_nStreamCut = index;
            return false;
        }
    }
    // A file ends in its last piece: END, OWN or a failure.
    auto finish = [&](Piece::Kind kind, std::optional<CFileException> error) {
        Piece piece;
        piece.kind = kind;
        piece.error = std::move(error);
        return PutPiece(index, std::move(piece), -1);
    };
    CFile source;
    try {
        source.Open(path, CFile::modeRead);
    } catch (const CFileException& e) {
        if (IsDescriptorShortage(e)) {
            finish(Piece::OWN, std::nullopt);
            return false;  // the writer opens this file and the rest itself
        }
        finish(Piece::OPEN_FAILED, e);
        return false;  // the image ends at this file
    }
    bool whole = false;
    try {
        whole = ReadPlannedSectors(
            source, size, m_nSmallLimit, STREAM_BLOCK, [this] { return NextBlock(); },
            [&](uint64_t sectors) {
                Piece piece;
                piece.kind = Piece::ZEROS;
                piece.sectors = sectors;
                return PutPiece(index, std::move(piece), -1);
            },
            [&](const uint8_t* data, uint32_t sectors) {
                Piece piece;
                piece.kind = Piece::DATA;
                piece.data = data;
                piece.sectors = sectors;
                return PutPiece(index, std::move(piece), int((data - m_pBlocks.get()) / STREAM_BLOCK));
            });
    } catch (const CFileException& e) {
        source.Abort();
        finish(Piece::READ_FAILED, e);
        return false;  // the image ends at this file
    } catch (const SourceSizeChanged&) {
        const CString changed = source.GetFilePath();
        source.Abort();
        finish(Piece::CHANGED, CFileException(FILE_ERR_GENERIC, changed, 0, FILE_OP_READ));
        return false;
    } catch (...) {
        source.Abort();
        Piece piece;
        piece.kind = Piece::FAILED;
        piece.failure = std::current_exception();
        PutPiece(index, std::move(piece), -1);
        return false;
    }
    source.Abort();  // read only: nothing to flush
    if (!whole) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStreamCut = index;
        return false;
    }
    return finish(Piece::END, std::nullopt);
}

bool CReadAheadWindow::PutPiece(size_t index, Piece piece, int block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_pieces.size() >= STREAM_PIECES && !StreamEnds()) {
        m_bStreamWaits = true;
        m_cvWorkers.wait_for(lock, READ_AHEAD_STOP_POLL);
    }
    m_bStreamWaits = false;
    if (StreamEnds()) {
        if (block >= 0)
            m_freeBlocks.push_back(block);
        m_nStreamCut = index;
        return false;
    }
    m_pieces.emplace_back(index, std::move(piece));
    if (block >= 0)
        m_pieceBlocks.push_back(block);
    m_cvWriter.notify_all();
    return true;
}

uint8_t* CReadAheadWindow::NextBlock()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_freeBlocks.empty() && !StreamEnds()) {
        m_bStreamWaits = true;
        m_cvWorkers.wait_for(lock, READ_AHEAD_STOP_POLL);
    }
    m_bStreamWaits = false;
    if (StreamEnds())
        return nullptr;
    const int block = m_freeBlocks.back();
    m_freeBlocks.pop_back();
    return m_pBlocks.get() + size_t(block) * STREAM_BLOCK;
}

CReadAhead::Piece CReadAheadWindow::TakePiece(size_t index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_pieces.empty()) {
            INTERNAL_CHECK(m_pieces.front().first == index);
            Piece piece = std::move(m_pieces.front().second);
            m_pieces.pop_front();
            if (m_bStreamWaits)
                m_cvWorkers.notify_all();
            return piece;
        }
        if (IsStopRequested() || index == m_nStreamCut) {
            Piece stopped;
            stopped.kind = Piece::STOPPED;
            return stopped;
        }
        if (m_pWorkerFailure)
            std::rethrow_exception(m_pWorkerFailure);
        if (m_nStreamNext == NO_OFFSET || m_nStreamNext > index)
            return Piece{};  // OWN: the stream has ended, or never started
        m_bWriterWaits.store(true);
        m_cvWriter.wait_for(lock, READ_AHEAD_STOP_POLL);
        m_bWriterWaits.store(false);
    }
}

void CReadAheadWindow::ReleasePiece()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    INTERNAL_CHECK(!m_pieceBlocks.empty());
    m_freeBlocks.push_back(m_pieceBlocks.front());
    m_pieceBlocks.pop_front();
    if (m_bStreamWaits)
        m_cvWorkers.notify_all();
}

// --- Reading a large file ---------------------------------------------------

bool ReadPlannedSectors(CFile& source, uint64_t size, uint64_t holeMin, size_t blockBytes,
                        const std::function<uint8_t*()>& next, const std::function<bool(uint64_t)>& zeros,
                        const std::function<bool(const uint8_t*, uint32_t)>& data)
{
    INTERNAL_CHECK(blockBytes % SECTOR_SIZE == 0 && blockBytes > 0);
    const uint64_t planned = uint64_t(SectorsFor(size)) * SECTOR_SIZE;
    // A file changed since planning is refused before any of its sectors
    // goes out; one that changes while it is read, when that shows.
    if (source.GetLength() != size)
        throw SourceSizeChanged();
    // The holes are asked for once a file, and only of one that may have
    // some; a file without is read front to back.
    const bool findHoles = size >= holeMin && source.MayHaveHoles();
    if (size >= holeMin)
        source.AdviseSequential();
    uint64_t offset = 0;                           // bytes handed on, whole sectors until the end
    uint64_t dataEnd = findHoles ? 0 : NO_OFFSET;  // the data known from offset runs up to here
    while (offset < size) {
        if (offset >= dataEnd) {
            uint64_t start = 0;
            uint64_t end = 0;
            if (!source.FindData(offset, &start, &end)) {
                dataEnd = NO_OFFSET;
            } else {
                // Only whole sectors of a hole are skipped.
                const uint64_t holeEnd =
                    start == NO_OFFSET ? planned : std::min(start / SECTOR_SIZE * SECTOR_SIZE, planned);
                if (holeEnd > offset) {
                    if (!zeros((holeEnd - offset) / SECTOR_SIZE))
                        return false;
                    offset = holeEnd;
                    if (offset >= size)
                        break;
                    source.Seek(offset);
                }
                dataEnd = end == NO_OFFSET || end <= offset ? NO_OFFSET
                                                            : (end + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
            }
        }
        uint8_t* block = next();
        if (block == nullptr)
            return false;
        const uint64_t remaining = std::min(size - offset, dataEnd - offset);
        const size_t want = remaining < blockBytes ? size_t(remaining) : blockBytes;
        const size_t got = source.Read(block, want);
        if (got < want)
            throw SourceSizeChanged();  // shrunk since planning
        // Zeros after the file's last byte, up to the sector boundary.
        const size_t sectors = (want + SECTOR_SIZE - 1) / SECTOR_SIZE;
        std::memset(block + got, 0, sectors * SECTOR_SIZE - got);
        if (!data(block, uint32_t(sectors)))
            return false;
        offset += want;
    }
    // A file that grew (or shrank inside a hole) since planning.
    if (source.GetLength() != size)
        throw SourceSizeChanged();
    return true;
}
