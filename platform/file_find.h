// Folder enumeration and single-path lookup.
//
// Each found entry delivers the long name, an 8.3 alternate name (generated:
// Linux keeps none), the full path, the 64-bit size, creation time (birth
// time where the file system keeps one, else last-write time), last-write
// time, and the directory and hidden attributes.
//
// Symbolic links are followed. Links whose target is missing, and entries
// that are neither regular files nor folders (FIFOs, sockets, devices), are
// not delivered. A folder link that leads back to a folder on the path from
// the enumeration root is not delivered either (see SetAncestors).
#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/framework.h"

struct FoundEntry {
    CString strName;           // long name, bytes as the file system holds them
    CString strAlternateName;  // generated 8.3 name; empty when the long name is one
    CString strPath;           // folder + "/" + name
    uint64_t nSize = 0;
    CTime creationTime;
    CTime lastWriteTime;
    bool bDirectory = false;
    bool bHidden = false;  // name begins with "."
    bool bDots = false;    // "." or ".."
    bool bLink = false;    // the name is a symbolic link (the rest describes its target)
    uint64_t nDevice = 0;  // identity of the file (after following links)
    uint64_t nInode = 0;
};

// Identity of a file or folder: (device, inode).
typedef std::pair<uint64_t, uint64_t> FileIdentity;

// One folder's entries as an enumeration of "<folder>/*" delivers them:
// "." and ".." first, the others sorted, 8.3 names generated.
struct FolderListing {
    bool bOpened = false;  // false: the folder could not be opened
    // Nonzero (an errno) when the folder could not be read whole: the
    // entries are then not to be used. A folder that vanished or denies
    // access (ENOENT, ENOTDIR, EACCES, EPERM) is only not opened, with no
    // error; every other failure to open it, to read it to its end or to
    // look up one of its entries (EMFILE, ENFILE, ENOMEM, EIO, ...) is one.
    int nError = 0;
    CString strErrorPath;  // the folder, or the entry that failed
    std::vector<FoundEntry> entries;
};

// True for the errors that say the process is short of descriptors (which
// other threads may hold for a moment) rather than anything about a folder.
inline bool IsDescriptorShortage(int err)
{
    return err == EMFILE || err == ENFILE;
}

// Reads folder into *pListing as CFileFind::FindFile(folder + "/*") does,
// leaving out the folder links to itself and to pAncestors (may be null) and
// the file pExcluded (may be null). Safe to call on any thread. Folders of
// any depth are read (the path may be longer than PATH_MAX), holding at
// most two descriptors at a time.
void ListFolder(const CString& folder, const std::vector<FileIdentity>* pAncestors, const FileIdentity* pExcluded,
                FolderListing* pListing);

class CFileFind {
public:
    CFileFind();
    virtual ~CFileFind();

    // Starts an enumeration. A pattern ending in "/*" enumerates that folder
    // (every entry, "." and ".." first, the others sorted by CollatePaths of
    // their full paths, so the order never depends on the order in which the
    // file system lists them; 8.3 names are generated for the whole folder).
    // Any other pattern looks up that one path; a path that ends in "/" (an
    // empty last component) is not found. A path whose last component is
    // "." or ".." gives the found folder's own name ("" for the root of the
    // file system), as its parent lists it, not the dots. Returns false
    // when nothing can be found (a folder that cannot be opened or read, a
    // missing path); GetError then tells a folder that could not be read
    // from one that is not there. Names are kept byte for byte, also when
    // they are not valid UTF-8.
    //
    // No entry is current after FindFile; each FindNextFile makes the next
    // one current:
    //     if (find.FindFile(folder + "/*"))
    //         while (find.FindNextFile()) { ... find.GetFileName() ... }
    BOOL FindFile(const CString& pattern);
    // Starts an enumeration over a listing made by ListFolder (on any
    // thread) instead of reading the folder again; returns what FindFile
    // returns for that folder.
    BOOL FindListed(FolderListing&& listing);
    // Makes the next entry current; returns false (and no entry is current)
    // when none is left.
    BOOL FindNextFile();
    void Close();

    // After FindFile or FindListed returned false: the errno of a folder
    // that could not be read whole (FolderListing::nError), 0 when it is
    // only missing, vanished or denied; and the path that failed.
    int GetError() const { return m_nError; }
    const CString& GetErrorPath() const { return m_strErrorPath; }

    CString GetFileName() const;
    CString GetFilePath() const;
    uint64_t GetLength() const;
    BOOL IsDirectory() const;
    BOOL IsHidden() const;
    BOOL IsDots() const;
    CTime GetCreationTime() const;
    CTime GetLastWriteTime() const;
    const FoundEntry& GetEntry() const;

    // Folders (device, inode) on the path from the scan root down to the
    // folder being enumerated: a folder link leading to one of them is left
    // out, so a scan always ends.
    void SetAncestors(const std::vector<std::pair<uint64_t, uint64_t>>* pAncestors) { m_pAncestors = pAncestors; }

    // Leaves one file (device, inode) out of this object's enumerations and
    // lookups, under whatever name and link it is found: the image being
    // written into its own source folder. Set before FindFile.
    void SetExcludedFile(uint64_t device, uint64_t inode)
    {
        m_bExcludeFile = true;
        m_nExcludedDevice = device;
        m_nExcludedInode = inode;
    }
    void ClearExcludedFile() { m_bExcludeFile = false; }

protected:
    CString GetRawAlternateName() const;

private:
    std::vector<FoundEntry> m_entries;
    int m_nError = 0;
    CString m_strErrorPath;
    size_t m_nNext = 0;
    const FoundEntry* m_pCurrent = nullptr;
    const std::vector<std::pair<uint64_t, uint64_t>>* m_pAncestors = nullptr;
    bool m_bExcludeFile = false;
    uint64_t m_nExcludedDevice = 0;
    uint64_t m_nExcludedInode = 0;
};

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
// scan enters them depends on what it has entered before); the scan lists
// those, and the folders below them, itself.
class CFolderPrefetch {
public:
    // Entries of made-ahead listings held at most before the workers wait.
    static constexpr size_t PREFETCH_READY_ENTRIES = 512;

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

// Generates the 8.3 names of one folder's entries. names: the long names in
// the folder's sorted order; isDirectory: parallel flags. Returns, per entry,
// the alternate name, or "" when the long name already is a valid 8.3 name
// that no earlier entry holds (ignoring letter case).
//
// Generated names: letters upper-cased, characters outside the 8.3 set
// (every non-ASCII character and every invalid byte among them) become "_",
// spaces and dots dropped from the base, the extension (after the last dot,
// files only) cut to 3, the base cut so that base + "~N" has at most 8 bytes
// (6 + "~1" .. "~9", 5 + "~10" .. "~99", ...), N the smallest number that
// gives a name no other entry of the folder holds. Files get at most 12
// bytes, folders at most 8 and no extension. Long names kept as they are
// take their names first; the generated ones are numbered in the given
// order. "" is also returned when no number is left (the long name is then
// used, and refused by the name checks).
std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory);

// True when name is a valid 8.3 name kept as it is (base 1-8, optional
// extension 1-3, allowed characters only; a folder at most 8 bytes in all).
bool IsValidShortName(const CString& name, bool isDirectory);

// Identity (device, inode) of a path after following links; false when it
// cannot be looked up.
bool GetFileIdentity(const CString& path, uint64_t* pDevice, uint64_t* pInode);
