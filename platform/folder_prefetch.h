// Folder listings made ahead of a depth-first scan.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_find.h"

// Reads the folders of a depth-first scan ahead of it on worker threads.
//
// The scan itself stays on one thread and asks for each folder's listing in
// its own order (Take); the workers list the folders it will come to next:
// once a folder's listing is known, its subfolders are queued, and a worker
// always takes the queued folder that comes first in the scan's depth-first
// order. Listings made ahead and not yet taken are bounded (about
// PREFETCH_READY_ENTRIES entries in all), so a large tree is never held in
// listings at once. A listing is the same whichever thread makes it, so the
// scan's result does not depend on the number of workers.
//
// Folders reached through a symbolic link are not read ahead (whether the
// scan enters them depends on what it has entered before), nor folders
// deeper than PREFETCH_MAX_DEPTH; the scan lists those, and the folders
// below them, itself.
class CFolderPrefetch {
public:
    // Entries of made-ahead listings held at most before the workers wait:
    // several folders of a thousand entries or more, so that the workers
    // still list ahead in parallel where every folder is large (a few MB of
    // listings at the most).
    static constexpr size_t PREFETCH_READY_ENTRIES = 8192;
    // Levels below the root read ahead: a deeper folder is not queued (the
    // scan lists it from its parent's descriptor), so that the work of one
    // task (its path, its place in the order, its chain) stays bounded
    // however deep the tree is.
    static constexpr size_t PREFETCH_MAX_DEPTH = 32;

    // workers: number of threads (0: Take lists every folder on the
    // caller's thread). pExcluded: the file left out of every listing, or
    // null. enter: whether the scan enters a found folder (called on the
    // worker threads, so it must only read shared state).
    CFolderPrefetch(unsigned workers, const FileIdentity* pExcluded, std::function<bool(const FoundEntry&)> enter);
    ~CFolderPrefetch();  // stops and joins the workers
    CFolderPrefetch(const CFolderPrefetch&) = delete;
    CFolderPrefetch& operator=(const CFolderPrefetch&) = delete;

    // Queues the scan's root folder; chain: the identities the scan passes
    // as ancestors when it lists the root (the root's own).
    void Start(const CString& root, const std::vector<FileIdentity>& chain);
    // Gives the listing of folder as ListFolder(folder, &ancestors, ...)
    // makes it: made ahead, waited for, or made now on this thread. False
    // when folder is not one the prefetch knows (the caller lists it).
    //
    // A worker that runs short of descriptors (IsDescriptorShortage) hands
    // its folder back to the scan: the workers stop reading ahead, and the
    // folder and the rest of the tree are listed on the scan's thread, which
    // then holds the only descriptors the scan uses. A shortage that still
    // arises there is the listing's error. So a low descriptor limit never
    // makes a folder silently empty, and the listings do not depend on how
    // the threads happened to run.
    bool Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing);
    // Stops the reading ahead and waits until no worker holds a descriptor:
    // for the scan when its own listing runs short of descriptors.
    void Quiesce();

    // Workers for a scan on this machine: none on one or two cores.
    static unsigned DefaultWorkers();

private:
    struct Task {
        CString strPath;
        std::vector<uint32_t> key;  // child indices from the root: depth-first order
        std::vector<FileIdentity> chain;
        enum State { PENDING, RUNNING, READY } state = PENDING;
        bool bAbandoned = false;  // passed by the scan while a worker read it
        FolderListing listing;
    };
    struct ScanOrder {
        bool operator()(const Task* a, const Task* b) const { return a->key < b->key; }
    };

    void WorkerLoop();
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
    std::vector<std::thread> m_threads;
};
