// Folder enumeration over readdir and statx.
#include "platform/file_find.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/short_name.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

CTime TimeOf(const struct statx_timestamp& ts)
{
    return CTime(int64_t(ts.tv_sec));
}

std::atomic<bool> g_bLinksStored{false};

const FoundEntry& EmptyEntry()
{
    static const FoundEntry empty;
    return empty;
}

}  // namespace

void SetLinksStored(bool stored)
{
    g_bLinksStored.store(stored);
}

bool AreLinksStored()
{
    return g_bLinksStored.load();
}

bool ResolvePath(const CString& path, CString* pResolved)
{
    char* resolved = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    *pResolved = resolved;
    std::free(resolved);
    return true;
}

bool GetFileIdentity(const CString& path, uint64_t* pDevice, uint64_t* pInode)
{
    if (path.empty())
        return false;
    const CPathAt at(path);
    struct stat st;
    if (!at.IsValid() || ::fstatat(at.Folder(), at.Rest(), &st, 0) != 0)
        return false;
    if (pDevice)
        *pDevice = uint64_t(st.st_dev);
    if (pInode)
        *pInode = uint64_t(st.st_ino);
    return true;
}

namespace {

// What the lookup of one entry found: the entry (its attributes filled in),
// no entry to deliver (with the reason), or a failure (with the errno).
struct Lookup {
    enum Outcome : uint8_t { FOUND, LEFT_OUT, FAILED };
    Outcome outcome = LEFT_OUT;
    int nDetail = LEFT_OUT_VANISHED;  // LEFT_OUT: the LeftOutReason; FAILED: the errno

    static Lookup Found() { return Lookup{FOUND, 0}; }
    static Lookup LeftOut(int reason) { return Lookup{LEFT_OUT, reason}; }
    static Lookup Failed(int err) { return Lookup{FAILED, err}; }
    bool IsFound() const { return outcome == FOUND; }
};

// Whether a failed open or lookup means the entry is simply not there to be
// read (vanished, replaced by a file, denied, a dangling or looping link),
// which leaves it out quietly; any other errno is a fault to report.
bool IsAbsence(int err)
{
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == ELOOP || err == ENAMETOOLONG;
}

// Why dirFd + name, whose lookup through its links failed with err (an
// absence, see IsAbsence), is not there to be read.
int AbsenceReason(int dirFd, const char* name, int err)
{
    if (err == ELOOP)
        return LEFT_OUT_LINK_LOOP;
    if (err == EACCES || err == EPERM)
        return LEFT_OUT_DENIED;
    struct stat link;
    if (::fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == EACCES || errno == EPERM ? LEFT_OUT_DENIED : LEFT_OUT_VANISHED;
    return S_ISLNK(link.st_mode) ? LEFT_OUT_DANGLING_LINK : LEFT_OUT_VANISHED;
}

// The reason an entry of this mode is neither a regular file nor a folder.
int SpecialFileReason(unsigned mode)
{
    if (S_ISFIFO(mode))
        return LEFT_OUT_FIFO;
    if (S_ISSOCK(mode))
        return LEFT_OUT_SOCKET;
    return LEFT_OUT_DEVICE;
}

// The attributes every entry takes from its statx (the type and the size
// are the caller's).
void FillAttributes(const struct statx& sx, FoundEntry* entry)
{
    entry->lastWriteTime = TimeOf(sx.stx_mtime);
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    entry->creationTime = hasBirth ? TimeOf(sx.stx_btime) : entry->lastWriteTime;
    entry->nDevice = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));  // as st_dev
    entry->nInode = sx.stx_ino;
    entry->nMode = sx.stx_mode;
    entry->nUid = sx.stx_uid;
    entry->nGid = sx.stx_gid;
    entry->accessTime = TimeOf(sx.stx_atime);
    entry->changeTime = TimeOf(sx.stx_ctime);
    entry->bBirthKnown = hasBirth;
}

// The identity the kernel checks a read against: the effective user and
// groups, and whether the process may read any file regardless of its mode
// (CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH in its effective set). Kept per
// thread for one (euid, egid), so a process that changes its identity
// between scans is seen as it is now.
struct ReadIdentity {
    bool bKnown = false;
    uid_t nUid = 0;
    gid_t nGid = 0;
    bool bPrivileged = false;
    std::vector<gid_t> groups;
};

bool HasOverridingCapability()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ::geteuid() == 0;
    const uint32_t mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    return (data[0].effective & mask) != 0;
}

const ReadIdentity& CurrentReadIdentity()
{
    thread_local ReadIdentity identity;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (!identity.bKnown || identity.nUid != uid || identity.nGid != gid) {
        identity.nUid = uid;
        identity.nGid = gid;
        identity.bPrivileged = HasOverridingCapability();
        const int count = ::getgroups(0, nullptr);
        identity.groups.assign(count > 0 ? size_t(count) : 0, 0);
        if (count > 0 && ::getgroups(count, identity.groups.data()) < 0)
            identity.groups.clear();
        identity.bKnown = true;
    }
    return identity;
}

// Whether the regular file dirFd + name (statted as sx) cannot be read by
// this process. A file that everyone may read costs nothing more; for the
// others the mode bits are weighed against the effective identity, and a
// refusal there is confirmed by the kernel (an access control list may
// grant what the bits deny).
bool IsReadDenied(int dirFd, const char* name, const struct statx& sx)
{
    const unsigned mode = sx.stx_mode;
    if ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) == (S_IRUSR | S_IRGRP | S_IROTH))
        return false;
    const ReadIdentity& self = CurrentReadIdentity();
    if (self.bPrivileged)
        return false;
    bool allowed;
    if (sx.stx_uid == self.nUid)
        allowed = (mode & S_IRUSR) != 0;
    else if (sx.stx_gid == self.nGid ||
             std::find(self.groups.begin(), self.groups.end(), gid_t(sx.stx_gid)) != self.groups.end())
        allowed = (mode & S_IRGRP) != 0;
    else
        allowed = (mode & S_IROTH) != 0;
    if (allowed)
        return false;
    return ::faccessat(dirFd, name, R_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// Fills the attributes of entry from the file that dirFd + name leads to,
// following links. Left out when it is not there (see IsAbsence) or is
// neither a regular file nor a folder; failed when the lookup failed
// otherwise.
Lookup StatEntry(int dirFd, const char* name, FoundEntry* entry)
{
    struct statx sx;
    std::memset(&sx, 0, sizeof sx);
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        const int err = errno;
        if (!IsAbsence(err))
            return Lookup::Failed(err);
        return Lookup::LeftOut(AbsenceReason(dirFd, name, err));
    }
    const bool directory = S_ISDIR(sx.stx_mode);
    if (!directory && !S_ISREG(sx.stx_mode))
        return Lookup::LeftOut(SpecialFileReason(sx.stx_mode));
    entry->bDirectory = directory;
    // Folders carry no size of their own; the layout gives them theirs.
    entry->nSize = directory ? 0 : uint64_t(sx.stx_size);
    FillAttributes(sx, entry);
    entry->bUnreadable = !directory && IsReadDenied(dirFd, name, sx);
    return Lookup::Found();
}

// Fills entry from the symbolic link dirFd + name itself, with its target
// (as StatEntry for a name that is no longer a link): left out when it is
// gone, failed on any other error.
Lookup StatLink(int dirFd, const char* name, FoundEntry* entry)
{
    struct statx sx;
    std::memset(&sx, 0, sizeof sx);
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        const int err = errno;
        return IsAbsence(err) ? Lookup::LeftOut(LEFT_OUT_VANISHED) : Lookup::Failed(err);
    }
    if (!S_ISLNK(sx.stx_mode))
        return StatEntry(dirFd, name, entry);
    CString target(size_t(sx.stx_size) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name, target.data(), target.size());
        if (n < 0) {
            const int err = errno;
            return IsAbsence(err) || err == EINVAL ? Lookup::LeftOut(LEFT_OUT_VANISHED) : Lookup::Failed(err);
        }
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            break;
        }
        target.resize(target.size() * 2);  // grew since the lookup
    }
    entry->bDirectory = false;
    entry->nSize = 0;
    FillAttributes(sx, entry);
    entry->bLink = true;
    entry->bStoredLink = true;
    entry->bUnreadable = false;
    entry->strLinkTarget = std::move(target);
    return Lookup::Found();
}

// The name under which the parent of the folder at path lists it: what
// "." or ".." at the end of a path stand for. "" for the root of the file
// system. False when it cannot be found.
bool FolderOwnName(const CString& path, CString* pName)
{
    int self;
    {
        const CPathAt at(path);
        if (!at.IsValid())
            return false;
        self = ::openat(at.Folder(), at.Rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (self < 0)
        return false;
    // The kernel's own record of the folder's path, where it keeps one;
    // else the parent is searched for it (below).
    char link[PATH_MAX];
    const CString procPath = "/proc/self/fd/" + std::to_string(self);
    const ssize_t linkLength = ::readlink(procPath.c_str(), link, sizeof link);
    if (linkLength > 0 && size_t(linkLength) < sizeof link && link[0] == '/') {
        const CString resolved(link, size_t(linkLength));
        ::close(self);
        *pName = resolved.substr(resolved.rfind('/') + 1);
        return true;
    }
    struct stat own, up;
    const int parent = ::openat(self, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool statted = ::fstat(self, &own) == 0 && parent >= 0 && ::fstat(parent, &up) == 0;
    ::close(self);
    if (!statted) {
        if (parent >= 0)
            ::close(parent);
        return false;
    }
    if (own.st_dev == up.st_dev && own.st_ino == up.st_ino) {
        ::close(parent);
        pName->clear();
        return true;
    }
    DIR* dir = ::fdopendir(parent);
    if (!dir) {
        ::close(parent);
        return false;
    }
    bool found = false;
    while (const struct dirent* d = ::readdir(dir)) {
        if (IsDotsName(d->d_name))
            continue;
        // Not followed: a link to the folder is not its name. A mount point
        // reports the mounted folder, so one mounted here is found too.
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == own.st_dev &&
            st.st_ino == own.st_ino) {
            *pName = d->d_name;
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() = default;

void CFileFind::Close()
{
    m_entries.clear();
    m_nError = 0;
    m_strErrorPath.clear();
    m_nOpenError = 0;
    m_leftOut.clear();
    m_strExcludedPath.clear();
    m_nNext = 0;
    m_pCurrent = nullptr;
}

BOOL CFileFind::FindFile(const CString& pattern)
{
    Close();
    if (pattern.empty())
        return FALSE;

    auto excluded = [this](const FoundEntry& e) {
        return m_bExcludeFile && !e.bDirectory && e.nDevice == m_nExcludedDevice && e.nInode == m_nExcludedInode;
    };

    if (pattern.size() < 2 || pattern.compare(pattern.size() - 2, 2, "/*") != 0) {
        // Lookup of one path.
        if (pattern.back() == '/')
            return FALSE;
        FoundEntry entry;
        const size_t slash = pattern.rfind('/');
        entry.strName = slash == CString::npos ? pattern : pattern.substr(slash + 1);
        entry.strPath = pattern;
        {
            const CPathAt at(pattern);
            if (!at.IsValid() || !StatEntry(at.Folder(), at.Rest(), &entry).IsFound() || excluded(entry))
                return FALSE;
            struct stat link;
            entry.bLink = ::fstatat(at.Folder(), at.Rest(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        }
        // "Photos/." and "." inside Photos both name the folder Photos.
        if (IsDotsName(entry.strName) && entry.bDirectory) {
            CString own;
            if (FolderOwnName(pattern, &own)) {
                entry.strName = own;
                entry.bLink = false;
            }
        }
        entry.bDots = IsDotsName(entry.strName);
        entry.bHidden = !entry.strName.empty() && entry.strName[0] == '.';
        if (!entry.bDots && !entry.strName.empty())
            entry.strAlternateName = GenerateAlternateNames({entry.strName}, {entry.bDirectory})[0];
        m_entries.push_back(std::move(entry));
        return TRUE;
    }

    FolderListing listing;
    const FileIdentity excludedFile(m_nExcludedDevice, m_nExcludedInode);
    ListFolder(pattern.substr(0, pattern.size() - 2), m_pAncestors, m_bExcludeFile ? &excludedFile : nullptr,
               &listing);
    return FindListed(std::move(listing));
}

BOOL CFileFind::FindListed(FolderListing&& listing)
{
    Close();
    if (!listing.status) {
        m_nError = listing.status.Failure().nErrno;
        m_strErrorPath = listing.status.Failure().strPath;
        listing.entries.clear();
        return FALSE;
    }
    m_entries = std::move(listing.entries);
    listing.entries.clear();
    m_leftOut = std::move(listing.leftOut);
    m_strExcludedPath = std::move(listing.strExcludedPath);
    listing.leftOut.clear();
    m_nOpenError = listing.bOpened ? 0 : listing.nOpenError;
    return listing.bOpened ? TRUE : FALSE;
}

namespace {

// Entries of a folder from which its lookups and its sort are shared among
// helper threads: below it, starting threads costs more than it saves.
constexpr size_t SHARED_LISTING_ENTRIES = 4096;

// Runs work(begin, end) over [0, count) in parts, one on each of up to
// helpers further threads and one on the caller's. A thread that cannot be
// started leaves its part to the caller. Whatever a part throws (on any
// thread) is thrown again here once every thread has ended; the first one
// counts.
void ForEachPart(size_t count, unsigned helpers, const std::function<void(size_t, size_t)>& work)
{
    const size_t parts = std::min<size_t>(size_t(helpers) + 1, std::max<size_t>(1, count / (SHARED_LISTING_ENTRIES / 2)));
    if (parts <= 1) {
        work(0, count);
        return;
    }
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto guarded = [&](size_t begin, size_t end) {
        try {
            work(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::pair<size_t, size_t>> mine;
    threads.reserve(parts);  // nothing to grow once a thread runs
    mine.reserve(parts);
    for (size_t p = 0; p < parts; ++p) {
        const size_t begin = count * p / parts, end = count * (p + 1) / parts;
        if (p + 1 == parts) {
            mine.emplace_back(begin, end);
            break;
        }
        try {
            threads.emplace_back(guarded, begin, end);
        } catch (...) {
            mine.emplace_back(begin, end);
        }
    }
    for (const auto& [begin, end] : mine)
        guarded(begin, end);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// One name as readdir gave it.
struct ReadName {
    CString strName;
    unsigned char nType;  // d_type
};

// Room reserved for the collation key of one entry: a key takes a few bytes
// for each character and level, and the bytes of the text again.
constexpr size_t KEY_ROOM_PER_ENTRY = 16;
constexpr size_t KEY_ROOM_PER_BYTE = 4;

// An entry's collation key (CollationKey), in the buffer of the part of the
// folder whose keys were made together.
struct SortKey {
    const char* pKey;
    uint32_t nLength;
    uint32_t nEntry;  // index into the entries sorted
};

bool KeyPrecedes(const SortKey& a, const SortKey& b)
{
    const int c = std::memcmp(a.pKey, b.pKey, std::min(a.nLength, b.nLength));
    return c != 0 ? c < 0 : a.nLength < b.nLength;
}

// The indices of one folder's entries in the order CollatePaths gives their
// paths. Keys differ whenever names do, so the order is one, however the
// work is shared.
std::vector<uint32_t> SortByCollation(const std::vector<FoundEntry>& entries, unsigned helpers)
{
    std::deque<std::string> buffers;  // a deque keeps its elements in place as it grows
    std::vector<SortKey> order(entries.size());
    std::vector<size_t> bounds;
    std::mutex mutex;
    ForEachPart(entries.size(), helpers, [&](size_t begin, size_t end) {
        std::string* buffer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            buffer = &buffers.emplace_back();
        }
        // Room for the keys from the start: a buffer that grows leaves the
        // memory it moved from to the heap, which the scan's peak then counts.
        const bool byName = NamesCollateLikeTheirPaths();
        size_t room = 0;
        for (size_t i = begin; i < end; ++i)
            room += KEY_ROOM_PER_ENTRY + KEY_ROOM_PER_BYTE * (byName ? entries[i].strName : entries[i].strPath).size();
        buffer->reserve(room);
        for (size_t i = begin; i < end; ++i) {
            const size_t start = buffer->size();
            if (byName)
                AppendEntryCollationKey(entries[i].strName, buffer);
            else
                AppendCollationKey(entries[i].strPath, buffer);
            order[i] = SortKey{nullptr, uint32_t(buffer->size() - start), uint32_t(i)};
        }
        // The buffer is whole: the keys can point into it.
        const char* next = buffer->data();
        for (size_t i = begin; i < end; ++i) {
            order[i].pKey = next;
            next += order[i].nLength;
        }
        std::sort(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end), KeyPrecedes);
        std::lock_guard<std::mutex> lock(mutex);
        bounds.push_back(end);
    });
    std::sort(bounds.begin(), bounds.end());
    for (size_t i = 1; i < bounds.size(); ++i)
        std::inplace_merge(order.begin(), order.begin() + std::ptrdiff_t(bounds[i - 1]),
                           order.begin() + std::ptrdiff_t(bounds[i]), KeyPrecedes);
    std::vector<uint32_t> indices(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        indices[i] = order[i].nEntry;
    return indices;
}

}  // namespace

namespace {

// Where ListFolder and ListFolderIn find the folder, and what they fill in.
struct ListRequest {
    int nParentFd = AT_FDCWD;   // with pName: the open folder that holds it
    const char* pName = nullptr;  // null: the folder is looked up by its path
    const std::vector<FileIdentity>* pAncestors = nullptr;
    const std::function<bool(const FileIdentity&)>* pOnChain = nullptr;
    bool bPaths = true;        // FoundEntry::strPath filled in
    int* pFolderFd = nullptr;  // receives a descriptor of the folder, when not null
};

// A failure to read the folder whole, at path (the folder or an entry).
CFailure ReadFailure(int err, const CString& path)
{
    return CFailure::Platform(err, path, IDS_FOLDER_READ_FAILED);
}

// The listing as it stands before the folder is opened.
void ResetListing(const ListRequest& request, FolderListing* pListing)
{
    if (request.pFolderFd)
        *request.pFolderFd = -1;
    pListing->bOpened = false;
    pListing->status = CStatus();
    pListing->nOpenError = 0;
    pListing->entries.clear();
    pListing->leftOut.clear();
    pListing->strExcludedPath.clear();
}

// The listing of a folder that could not be read whole.
void FailListing(CFailure failure, FolderListing* pListing)
{
    pListing->status = std::move(failure);
    pListing->entries.clear();
    pListing->leftOut.clear();
}

// Opens the folder for reading: by its name in the parent, or by its path
// (of any length). The descriptor, or -1 with errno's value in *pError.
int OpenFolderForListing(const CString& openPath, const ListRequest& request, int* pError)
{
    int fd = -1;
    if (request.pName) {
        fd = ::openat(request.nParentFd, request.pName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        *pError = errno;
    } else {
        const CPathAt at(openPath);
        if (at.IsValid())
            fd = ::openat(at.Folder(), at.Rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        *pError = at.IsValid() ? errno : at.Error();
    }
    return fd;
}

// Every name the folder holds, in the order readdir gives them. A folder
// read only in part (EIO, ...) must not pass for a whole one: that is a
// failure.
CResult<std::vector<ReadName>> ReadNames(DIR* dir, const CString& openPath)
{
    std::vector<ReadName> names;
    for (;;) {
        errno = 0;
        const struct dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                return ReadFailure(errno, openPath);
            return names;
        }
        names.push_back(ReadName{d->d_name, d->d_type});
    }
}

// One entry's lookup: a stored link as itself, anything else through its
// links (noting whether the name is a link).
Lookup LookUpName(int dirFd, const ReadName& name, bool linksStored, FoundEntry* entry)
{
    if (linksStored && (name.nType == DT_LNK || name.nType == DT_UNKNOWN))
        return StatLink(dirFd, name.strName.c_str(), entry);
    const Lookup result = StatEntry(dirFd, name.strName.c_str(), entry);
    if (!result.IsFound())
        return result;
    if (name.nType == DT_LNK) {
        entry->bLink = true;
    } else if (name.nType == DT_UNKNOWN) {
        struct stat link;
        entry->bLink = ::fstatat(dirFd, name.strName.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
    }
    return result;
}

// The lookups of every name, shared among the helpers in a large folder:
// *pLooked[i] and the result [i] are those of names[i].
std::vector<Lookup> LookUpNames(int dirFd, const std::vector<ReadName>& names, unsigned helpers,
                                std::vector<FoundEntry>* pLooked)
{
    pLooked->resize(names.size());
    std::vector<Lookup> results(names.size());
    const bool linksStored = AreLinksStored();
    ForEachPart(names.size(), helpers, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            results[i] = LookUpName(dirFd, names[i], linksStored, &(*pLooked)[i]);
    });
    return results;
}

// The entries looked up, sorted out: "." and ".." to *pDots; the others
// kept in *pLooked (moved to its front, in readdir order, and cut there),
// but for those left out (named in the listing's left-out list) and the
// excluded file (its path noted). The first lookup that failed fails the
// listing.
CStatus KeepFound(const CString& folder, const ListRequest& request, const FileIdentity* pExcluded,
                  std::vector<ReadName>& names, const std::vector<Lookup>& results,
                  std::vector<FoundEntry>* pLooked, std::vector<FoundEntry>* pDots, FolderListing* pListing)
{
    std::vector<FoundEntry>& looked = *pLooked;
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (results[i].outcome == Lookup::LEFT_OUT) {
            // Vanished, a dangling link, or not a file or folder.
            if (!IsDotsName(names[i].strName))
                pListing->leftOut.push_back(LeftOutEntry{folder + "/" + names[i].strName, results[i].nDetail});
            continue;
        }
        if (results[i].outcome == Lookup::FAILED)
            return ReadFailure(results[i].nDetail, folder + "/" + names[i].strName);
        FoundEntry& entry = looked[i];
        entry.strName = std::move(names[i].strName);
        // A listing without paths still sorts by them where names alone do
        // not order them (see NamesCollateLikeTheirPaths).
        if (request.bPaths || !NamesCollateLikeTheirPaths())
            entry.strPath = folder + "/" + entry.strName;
        entry.bHidden = entry.strName[0] == '.';
        if (IsDotsName(entry.strName)) {
            entry.bDots = true;
            pDots->push_back(std::move(entry));
            continue;
        }
        if (pExcluded && !entry.bDirectory && entry.nDevice == pExcluded->first && entry.nInode == pExcluded->second) {
            // The path is named whether or not the listing keeps paths.
            if (pListing->strExcludedPath.empty())
                pListing->strExcludedPath = folder + "/" + entry.strName;
            continue;
        }
        if (kept != i)
            looked[kept] = std::move(entry);
        ++kept;
    }
    looked.resize(kept);
    return CStatus();
}

// The folder itself, as its "." entry found it (or a lookup of "." when
// readdir gave none).
FileIdentity FolderIdentity(const std::vector<FoundEntry>& dots, int dirFd)
{
    auto selfEntry = std::find_if(dots.begin(), dots.end(), [](const FoundEntry& e) { return e.strName == "."; });
    if (selfEntry != dots.end())
        return FileIdentity(selfEntry->nDevice, selfEntry->nInode);
    FoundEntry entry;
    if (StatEntry(dirFd, ".", &entry).IsFound())
        return FileIdentity(entry.nDevice, entry.nInode);
    return FileIdentity(0, 0);
}

// A folder link back to this folder or to one on the path above it would
// make a scan endless: such links are left out of *pFound, each named in
// the left-out list, which is then sorted by path.
void LeaveOutLinksUpTheChain(const CString& folder, const ListRequest& request, const FileIdentity& self,
                             std::vector<FoundEntry>* pFound, std::vector<LeftOutEntry>* pLeftOut)
{
    auto onAncestorChain = [&](const FoundEntry& e) {
        if (!e.bDirectory)
            return false;
        const FileIdentity id(e.nDevice, e.nInode);
        if (id == self)
            return true;
        if (request.pOnChain)
            return (*request.pOnChain)(id);
        const std::vector<FileIdentity>* pAncestors = request.pAncestors;
        return pAncestors && std::find(pAncestors->begin(), pAncestors->end(), id) != pAncestors->end();
    };
    std::vector<FoundEntry>& found = *pFound;
    for (const FoundEntry& e : found)
        if (onAncestorChain(e))
            pLeftOut->push_back(LeftOutEntry{folder + "/" + e.strName, LEFT_OUT_LINK_LOOP});
    found.erase(std::remove_if(found.begin(), found.end(), onAncestorChain), found.end());
    std::sort(pLeftOut->begin(), pLeftOut->end(),
              [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.strPath < b.strPath; });
}

// The order of the entries kept: by the collation of their full paths, a
// total order whatever order the file system lists the names in. One sort
// key per entry, made once (shared among the helpers in a large folder),
// then keys compared as bytes. The paths share the folder, so a key of
// "/" + name orders them as the key of the path would, unless the locale
// compares accents from the end (see NamesCollateLikeTheirPaths).
std::vector<uint32_t> CollatedOrder(const std::vector<FoundEntry>& found, unsigned helpers)
{
    if (found.size() == 1)
        return std::vector<uint32_t>(1, 0);  // nothing to compare: no key is made
    return SortByCollation(found, helpers);
}

// The listing's entries: the dots by name, then the others in `order`,
// each with the 8.3 name made for it among the whole folder.
void DeliverEntries(std::vector<FoundEntry>& dots, std::vector<FoundEntry>& found,
                    const std::vector<uint32_t>& order, bool paths, std::vector<FoundEntry>* pEntries)
{
    std::sort(dots.begin(), dots.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.strName < b.strName; });
    std::vector<FoundEntry>& entries = *pEntries;
    entries.reserve(dots.size() + found.size());
    for (auto& e : dots)
        entries.push_back(std::move(e));
    std::vector<std::string_view> sortedNames;
    std::vector<bool> directories;
    sortedNames.reserve(found.size());
    directories.reserve(found.size());
    for (uint32_t index : order) {
        sortedNames.push_back(found[index].strName);
        directories.push_back(found[index].bDirectory);
    }
    std::vector<CString> alternates = GenerateAlternateNamesFromViews(sortedNames, directories);
    for (size_t i = 0; i < order.size(); ++i) {
        FoundEntry& e = found[order[i]];
        e.strAlternateName = std::move(alternates[i]);
        if (!paths)
            e.strPath.clear();
        entries.push_back(std::move(e));
    }
}

void ListRequested(const CString& folder, const ListRequest& request, const FileIdentity* pExcluded,
                   FolderListing* pListing, unsigned helpers)
{
    ResetListing(request, pListing);
    static const CString fileSystemRoot("/");
    const CString& openPath = folder.empty() ? fileSystemRoot : folder;  // no copy of a long path
    CallSourceOpenHook(openPath);
    int openError = 0;
    const int fd = OpenFolderForListing(openPath, request, &openError);
    if (fd < 0) {
        // A folder that vanished or denies access is left empty; one that
        // is there but cannot be opened (descriptors, memory, links without
        // end) is a failure.
        if (!IsAbsence(openError) || openError == ENAMETOOLONG || openError == ELOOP)
            FailListing(ReadFailure(openError, openPath), pListing);
        else
            pListing->nOpenError = openError;
        return;
    }
    // Kept when a descriptor is to be had: without it the caller finds the
    // folder again as it found it now.
    if (request.pFolderFd)
        *request.pFolderFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        if (request.pFolderFd) {
            ::close(*request.pFolderFd);
            *request.pFolderFd = -1;
        }
        FailListing(ReadFailure(err, openPath), pListing);
        return;
    }
    pListing->bOpened = true;
    // Closed on every way out, an exception (no memory) included.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int dirFd = ::dirfd(dir);

    // The names first, then their lookups.
    CResult<std::vector<ReadName>> read = ReadNames(dir, openPath);
    if (!read) {
        FailListing(read.Failure(), pListing);
        return;
    }
    std::vector<ReadName> names = std::move(read).Value();
    std::vector<FoundEntry> found;
    std::vector<Lookup> results = LookUpNames(dirFd, names, helpers, &found);
    std::vector<FoundEntry> dots;
    const CStatus kept = KeepFound(folder, request, pExcluded, names, results, &found, &dots, pListing);
    if (!kept) {
        FailListing(kept.Failure(), pListing);
        return;
    }
    names.clear();
    names.shrink_to_fit();
    results.clear();
    results.shrink_to_fit();
    const FileIdentity self = FolderIdentity(dots, dirFd);
    closer.reset();  // the rest needs no descriptor

    LeaveOutLinksUpTheChain(folder, request, self, &found, &pListing->leftOut);
    const std::vector<uint32_t> order = CollatedOrder(found, helpers);
    DeliverEntries(dots, found, order, request.bPaths, &pListing->entries);
}

}  // namespace

void ListFolder(const CString& folder, const std::vector<FileIdentity>* pAncestors, const FileIdentity* pExcluded,
                FolderListing* pListing, unsigned helpers)
{
    ListRequest request;
    request.pAncestors = pAncestors;
    ListRequested(folder, request, pExcluded, pListing, helpers);
}

void ListFolderIn(int parentFd, const CString& name, const CString& folder,
                  const std::function<bool(const FileIdentity&)>& onChain, const FileIdentity* pExcluded,
                  FolderListing* pListing, int* pFolderFd)
{
    ListRequest request;
    request.nParentFd = parentFd;
    request.pName = name.c_str();
    request.pOnChain = &onChain;
    request.bPaths = false;
    request.pFolderFd = pFolderFd;
    ListRequested(folder, request, pExcluded, pListing, 0);
}

BOOL CFileFind::FindNextFile()
{
    if (m_nNext >= m_entries.size()) {
        m_pCurrent = nullptr;
        return FALSE;
    }
    m_pCurrent = &m_entries[m_nNext++];
    return TRUE;
}

const FoundEntry& CFileFind::GetEntry() const
{
    return m_pCurrent ? *m_pCurrent : EmptyEntry();
}

CString CFileFind::GetFileName() const
{
    return GetEntry().strName;
}

CString CFileFind::GetFilePath() const
{
    return GetEntry().strPath;
}

uint64_t CFileFind::GetLength() const
{
    return GetEntry().nSize;
}

BOOL CFileFind::IsDirectory() const
{
    return GetEntry().bDirectory ? TRUE : FALSE;
}

BOOL CFileFind::IsHidden() const
{
    return GetEntry().bHidden ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const
{
    return GetEntry().bDots ? TRUE : FALSE;
}

CTime CFileFind::GetCreationTime() const
{
    return GetEntry().creationTime;
}

CTime CFileFind::GetLastWriteTime() const
{
    return GetEntry().lastWriteTime;
}

CString CFileFind::GetRawAlternateName() const
{
    return GetEntry().strAlternateName;
}
