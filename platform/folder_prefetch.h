// Folder listings made ahead of a depth-first scan.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
class CFolderPrefetchState;  // what the workers share (folder_prefetch.cpp)

// How long the end of a prefetch waits for its workers at most, and how
// often a wait of the scan looks at the stop request.
constexpr auto PREFETCH_END_WAIT = std::chrono::milliseconds(300);
constexpr auto PREFETCH_STOP_POLL = std::chrono::milliseconds(20);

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
    // Stops the workers and waits for them, at most PREFETCH_END_WAIT: a
    // worker still inside a listing then (a file system that does not
    // answer) is left to end on its own, and frees what they share.
    ~CFolderPrefetch();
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
    //
    // A stop asked for (IsStopRequested) while it waits for a worker gives
    // the listing the error EINTR at once. What a worker threw while it
    // made the listing (no memory, a failed check) is thrown here.
    bool Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing);
    // Stops the reading ahead and waits until no worker holds a descriptor:
    // for the scan when its own listing runs short of descriptors.
    void Quiesce();

    // Workers for a scan on this machine (PoolWorkers).
    static unsigned DefaultWorkers();

private:
    CFolderPrefetchState* m_pState;  // freed here, or by its last worker when one was left
};
