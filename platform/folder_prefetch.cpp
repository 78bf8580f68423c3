// Folder listings made ahead of a depth-first scan on worker threads.
#include "platform/folder_prefetch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/file.h"
#include "platform/processors.h"
#include "platform/string_table.h"

// The prefetch itself: everything its workers share.
class CFolderPrefetchState {
public:
    static constexpr size_t PREFETCH_READY_ENTRIES = CFolderPrefetch::PREFETCH_READY_ENTRIES;
    static constexpr size_t PREFETCH_MAX_DEPTH = CFolderPrefetch::PREFETCH_MAX_DEPTH;

    CFolderPrefetchState(unsigned workers, const FileIdentity* pExcluded, std::function<bool(const FoundEntry&)> enter);
    ~CFolderPrefetchState();
    // Ends the workers: true when all ended within PREFETCH_END_WAIT (the
    // owner frees the state), false when some were left (the last frees it).
    bool End();

    void Start(const CString& root, const std::vector<FileIdentity>& chain);
    bool Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing);
    void Quiesce();

private:
    struct Task {
        CString strPath;
        std::vector<uint32_t> key;  // child indices from the root: depth-first order
        std::vector<FileIdentity> chain;
        enum State { PENDING, RUNNING, READY } state = PENDING;
        bool bAbandoned = false;  // passed by the scan while a worker read it
        FolderListing listing;
        std::exception_ptr failure;  // what making the listing threw
    };
    struct ScanOrder {
        bool operator()(const Task* a, const Task* b) const { return a->key < b->key; }
    };

    void WorkerLoop();
    void WorkOn(std::unique_lock<std::mutex>& lock);
    // Lists task (lock not held), then files its subfolders (lock held).
    void Run(Task& task, std::unique_lock<std::mutex>& lock);
    void QueueChildren(const Task& task);
    void DropPassed(const std::vector<uint32_t>& key);
    // Lists task on the scan's thread (lock held on entry and return).
    void ListHere(Task& task, std::unique_lock<std::mutex>& lock);
    void QuiesceLocked(std::unique_lock<std::mutex>& lock);

    unsigned m_nWorkers;
    bool m_bExclude = false;
    FileIdentity m_excluded;
    std::function<bool(const FoundEntry&)> m_fnEnter;

    std::mutex m_mutex;
    std::condition_variable m_workCondition;   // workers wait for tasks or room
    std::condition_variable m_readyCondition;  // Take waits for a running task, Quiesce for idle workers
    std::map<std::vector<uint32_t>, std::unique_ptr<Task>> m_tasks;  // not yet taken, in scan order
    std::set<Task*, ScanOrder> m_pending;                            // not yet started, in scan order
    std::unordered_map<CString, Task*> m_byPath;
    size_t m_nReadyEntries = 0;
    unsigned m_nRunning = 0;   // tasks being listed by workers
    bool m_bShortage = false;  // the workers ran short of descriptors: no more reading ahead
    bool m_bStop = false;
    unsigned m_nAlive = 0;  // workers that have not ended
    bool m_bLeft = false;   // End left workers behind: the last frees the state
    std::vector<std::thread> m_threads;
};

unsigned CFolderPrefetch::DefaultWorkers()
{
    // Past four workers the listings come faster than one thread builds the
    // tree from them.
    constexpr unsigned MAX_WORKERS = 4;
    return PoolWorkers(MAX_WORKERS);
}

CFolderPrefetch::CFolderPrefetch(unsigned workers, const FileIdentity* pExcluded,
                                 std::function<bool(const FoundEntry&)> enter)
    : m_pState(new CFolderPrefetchState(workers, pExcluded, std::move(enter)))
{
}

CFolderPrefetch::~CFolderPrefetch()
{
    if (m_pState->End())
        delete m_pState;
}

void CFolderPrefetch::Start(const CString& root, const std::vector<FileIdentity>& chain)
{
    m_pState->Start(root, chain);
}

bool CFolderPrefetch::Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing)
{
    return m_pState->Take(folder, ancestors, pListing);
}

void CFolderPrefetch::Quiesce()
{
    m_pState->Quiesce();
}

CFolderPrefetchState::CFolderPrefetchState(unsigned workers, const FileIdentity* pExcluded,
                                           std::function<bool(const FoundEntry&)> enter)
    : m_nWorkers(workers), m_fnEnter(std::move(enter))
{
    if (pExcluded) {
        m_bExclude = true;
        m_excluded = *pExcluded;
    }
}

CFolderPrefetchState::~CFolderPrefetchState()
{
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

bool CFolderPrefetchState::End()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bStop = true;
    m_workCondition.notify_all();
    if (m_readyCondition.wait_for(lock, PREFETCH_END_WAIT, [this] { return m_nAlive == 0; })) {
        lock.unlock();
        for (std::thread& thread : m_threads)
            thread.join();
        return true;
    }
    // A worker waits on a file system that does not answer: it needs
    // nothing but this state, and the last worker to end frees it.
    m_bLeft = true;
    for (std::thread& thread : m_threads)
        thread.detach();
    return false;
}

void CFolderPrefetchState::Start(const CString& root, const std::vector<FileIdentity>& chain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto task = std::make_unique<Task>();
    task->strPath = root;
    task->chain = chain;
    Task* pTask = task.get();
    if (!m_byPath.emplace(root, pTask).second)
        return;
    m_pending.insert(pTask);
    m_tasks.emplace(pTask->key, std::move(task));
}

void CFolderPrefetchState::QueueChildren(const Task& task)
{
    const std::vector<FoundEntry>& entries = task.listing.entries;
    bool queued = false;
    if (task.key.size() >= PREFETCH_MAX_DEPTH)
        return;
    for (size_t i = 0; i < entries.size(); ++i) {
        const FoundEntry& entry = entries[i];
        if (!entry.bDirectory || entry.bDots || entry.bLink || !m_fnEnter(entry))
            continue;
        auto child = std::make_unique<Task>();
        child->strPath = entry.strPath;
        child->key = task.key;
        child->key.push_back(uint32_t(i));
        child->chain = task.chain;
        child->chain.emplace_back(entry.nDevice, entry.nInode);
        Task* pChild = child.get();
        if (!m_byPath.emplace(pChild->strPath, pChild).second)
            continue;
        m_pending.insert(pChild);
        m_tasks.emplace(pChild->key, std::move(child));
        queued = true;
    }
    if (!queued)
        return;
    if (m_threads.empty() && m_nWorkers > 0 && !m_bShortage) {
        // Started with the first subfolder: a folder without any needs none.
        try {
            m_threads.reserve(m_nWorkers);
            for (unsigned i = 0; i < m_nWorkers; ++i) {
                ++m_nAlive;
                try {
                    m_threads.emplace_back(&CFolderPrefetchState::WorkerLoop, this);
                } catch (...) {
                    --m_nAlive;
                    throw;
                }
            }
        } catch (...) {
            // Fewer threads (or none, or no memory for them): Take lists
            // what no worker got to.
        }
    }
    m_workCondition.notify_all();
}

void CFolderPrefetchState::DropPassed(const std::vector<uint32_t>& key)
{
    // The scan has passed every folder before key in its order: one it did
    // not enter (it decides by what it has entered before) is never taken.
    bool freed = false;
    for (auto it = m_tasks.begin(); it != m_tasks.end() && it->first < key;) {
        Task* task = it->second.get();
        m_byPath.erase(task->strPath);
        if (task->state == Task::RUNNING) {
            task->bAbandoned = true;  // its worker removes it
            ++it;
            continue;
        }
        if (task->state == Task::READY) {
            m_nReadyEntries -= task->listing.entries.size();
            freed = true;
        } else {
            m_pending.erase(task);
        }
        it = m_tasks.erase(it);
    }
    if (freed)
        m_workCondition.notify_all();
}

void CFolderPrefetchState::Run(Task& task, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    try {
        ListFolder(task.strPath, &task.chain, m_bExclude ? &m_excluded : nullptr, &task.listing, m_nWorkers);
    } catch (...) {
        task.failure = std::current_exception();  // thrown again where the scan takes it
        task.listing = FolderListing();
    }
    lock.lock();
}

void CFolderPrefetchState::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    try {
        lock.lock();
        WorkOn(lock);
    } catch (...) {
        // Outside any listing (a lock that failed): this worker ends, and
        // Take lists what it would have.
        if (!lock.owns_lock())
            lock.lock();
    }
    --m_nAlive;
    const bool last = m_bLeft && m_nAlive == 0;
    m_readyCondition.notify_all();
    lock.unlock();
    if (last)
        delete this;  // left by the scan: the last worker frees the state
}

void CFolderPrefetchState::WorkOn(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        m_workCondition.wait(lock, [this] {
            return m_bStop || m_bShortage || (!m_pending.empty() && m_nReadyEntries < PREFETCH_READY_ENTRIES);
        });
        if (m_bStop || m_bShortage)
            return;
        Task* task = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        task->state = Task::RUNNING;
        ++m_nRunning;
        Run(*task, lock);
        --m_nRunning;
        if (task->bAbandoned) {
            const std::vector<uint32_t> key = task->key;
            m_tasks.erase(key);
            m_readyCondition.notify_all();
            continue;
        }
        if (!task->failure && IsDescriptorShortage(task->listing.Error())) {
            // Perhaps only because the other workers held descriptors at
            // that moment: the scan lists it again on its own.
            m_bShortage = true;
            task->state = Task::PENDING;
            task->listing = FolderListing();
            m_workCondition.notify_all();
            m_readyCondition.notify_all();
            return;
        }
        task->state = Task::READY;
        m_nReadyEntries += task->listing.entries.size();
        if (!task->failure) {
            try {
                QueueChildren(*task);
            } catch (...) {
                task->failure = std::current_exception();
            }
        }
        m_readyCondition.notify_all();
    }
}

void CFolderPrefetchState::QuiesceLocked(std::unique_lock<std::mutex>& lock)
{
    m_bShortage = true;
    m_workCondition.notify_all();
    while (m_nRunning > 0 && !IsStopRequested())
        m_readyCondition.wait_for(lock, PREFETCH_STOP_POLL);
}

void CFolderPrefetchState::Quiesce()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    QuiesceLocked(lock);
}

void CFolderPrefetchState::ListHere(Task& task, std::unique_lock<std::mutex>& lock)
{
    m_pending.erase(&task);
    task.state = Task::RUNNING;
    Run(task, lock);
    if (IsDescriptorShortage(task.listing.Error()) && !(m_bShortage && m_nRunning == 0)) {
        // The workers may hold the descriptors this listing lacked: once
        // they are stopped and idle, a shortage is the scan's own.
        QuiesceLocked(lock);
        Run(task, lock);
    }
    QueueChildren(task);
}

bool CFolderPrefetchState::Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto found = m_byPath.find(folder);
    if (found == m_byPath.end())
        return false;
    Task* task = found->second;
    DropPassed(task->key);
    while (task->state == Task::RUNNING && !IsStopRequested())
        m_readyCondition.wait_for(lock, PREFETCH_STOP_POLL);
    if (IsStopRequested()) {
        // The worker may be stuck in the listing: the scan ends without it
        // (the task stays with the worker, which ends it).
        *pListing = FolderListing();
        pListing->status = CFailure::Platform(EINTR, folder, IDS_FOLDER_READ_FAILED);
        return true;
    }
    if (task->state == Task::PENDING) {
        // No worker got to it, or one handed it back: list it here.
        ListHere(*task, lock);
    } else {
        m_nReadyEntries -= task->listing.entries.size();
        m_workCondition.notify_all();
    }
    // The listing left out the links to the folders of its own chain, which
    // are the scan's ancestors unless the tree changed under the scan.
    const bool usable = task->chain == ancestors;
    if (usable)
        *pListing = std::move(task->listing);
    const std::exception_ptr failure = task->failure;
    m_byPath.erase(task->strPath);
    const std::vector<uint32_t> key = task->key;
    m_tasks.erase(key);
    if (failure)
        std::rethrow_exception(failure);
    return usable;
}
