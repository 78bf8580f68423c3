// Folder listings made ahead of a depth-first scan on worker threads.
#include "platform/folder_prefetch.h"

#include <algorithm>
#include <system_error>

unsigned CFolderPrefetch::DefaultWorkers()
{
    // Past four workers the listings come faster than one thread builds the
    // tree from them.
    constexpr unsigned MAX_WORKERS = 4;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 2)
        return 0;
    return std::min(MAX_WORKERS, cores - 1);
}

CFolderPrefetch::CFolderPrefetch(unsigned workers, const FileIdentity* pExcluded,
                                 std::function<bool(const FoundEntry&)> enter)
    : m_nWorkers(workers), m_fnEnter(std::move(enter))
{
    if (pExcluded) {
        m_bExclude = true;
        m_excluded = *pExcluded;
    }
}

CFolderPrefetch::~CFolderPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_workCondition.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CFolderPrefetch::Start(const CString& root, const std::vector<FileIdentity>& chain)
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

void CFolderPrefetch::QueueChildren(const Task& task)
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
            for (unsigned i = 0; i < m_nWorkers; ++i)
                m_threads.emplace_back(&CFolderPrefetch::WorkerLoop, this);
        } catch (const std::system_error&) {
            // Fewer threads (or none): Take lists what no worker got to.
        }
    }
    m_workCondition.notify_all();
}

void CFolderPrefetch::DropPassed(const std::vector<uint32_t>& key)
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

void CFolderPrefetch::Run(Task& task, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    ListFolder(task.strPath, &task.chain, m_bExclude ? &m_excluded : nullptr, &task.listing, m_nWorkers);
    lock.lock();
}

void CFolderPrefetch::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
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
        if (IsDescriptorShortage(task->listing.nError)) {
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
        QueueChildren(*task);
        m_readyCondition.notify_all();
    }
}

void CFolderPrefetch::QuiesceLocked(std::unique_lock<std::mutex>& lock)
{
    m_bShortage = true;
    m_workCondition.notify_all();
    m_readyCondition.wait(lock, [this] { return m_nRunning == 0; });
}

void CFolderPrefetch::Quiesce()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    QuiesceLocked(lock);
}

void CFolderPrefetch::ListHere(Task& task, std::unique_lock<std::mutex>& lock)
{
    m_pending.erase(&task);
    task.state = Task::RUNNING;
    Run(task, lock);
    if (IsDescriptorShortage(task.listing.nError) && !(m_bShortage && m_nRunning == 0)) {
        // The workers may hold the descriptors this listing lacked: once
        // they are stopped and idle, a shortage is the scan's own.
        QuiesceLocked(lock);
        Run(task, lock);
    }
    QueueChildren(task);
}

bool CFolderPrefetch::Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto found = m_byPath.find(folder);
    if (found == m_byPath.end())
        return false;
    Task* task = found->second;
    DropPassed(task->key);
    m_readyCondition.wait(lock, [task] { return task->state != Task::RUNNING; });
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
    m_byPath.erase(task->strPath);
    const std::vector<uint32_t> key = task->key;
    m_tasks.erase(key);
    return usable;
}
