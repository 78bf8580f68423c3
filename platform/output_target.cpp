// The place of an output file: a partial file renamed over the old one, or
// the device, FIFO or descriptor written in place.
#include "platform/output_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The suffix that names a partial file for what it is.
constexpr char PARTIAL_SUFFIX[] = ".zorvane-partial";
// The longest name of one folder entry on the usual file systems.
constexpr size_t NAME_MAX_BYTES = 255;
// Links followed from the named path to the file it stands for (as the
// system's own limit for a path).
constexpr int MOST_LINKS = 40;
// Tries to claim a partial file that others remove or create at the same
// moment before the name counts as held by another.
constexpr int CLAIM_TRIES = 4;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, untouched since: an inode number can be given again to a
// file made after the first was removed, and a file written or changed by
// someone else is no longer the one that was found.
bool SameUntouchedFile(const struct stat& a, const struct stat& b)
{
    return SameFile(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The folder part and the last name of a path ("." for a bare name).
void SplitPath(const CString& path, CString* folder, CString* name)
{
    const size_t slash = path.rfind('/');
    if (slash == CString::npos) {
        *folder = ".";
        *name = path;
        return;
    }
    *folder = slash == 0 ? CString("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

// Follows links at the end of `path` to the path of what they name; stops
// at a name that does not exist (a link to nothing names the file it would
// create). 0, or the errno that stopped it.
int FollowLinks(CString* path)
{
    for (int i = 0; i <= MOST_LINKS; ++i) {
        const CPathAt at(*path);
        if (!at.IsValid())
            return at.Error();
        struct stat st;
        if (::fstatat(at.Folder(), at.Rest(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = ::readlinkat(at.Folder(), at.Rest(), target.data(), target.size());
        if (n < 0)
            return errno;
        if (size_t(n) >= target.size())
            continue;  // grew since it was looked at: look again
        const CString to(target.data(), size_t(n));
        if (to.empty())
            return ENOENT;
        if (to[0] == '/') {
            *path = to;
        } else {
            CString folder, name;
            SplitPath(*path, &folder, &name);
            *path = (folder == "/" ? CString() : folder) + "/" + to;
        }
    }
    return ELOOP;
}

// 64-bit FNV-1a of the bytes.
uint64_t NameHash(const CString& text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void CloseFd(int* fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// Opens `name` of `folder` for writing without creating it, waiting (a FIFO
// without a reader) until a stop is asked for.
int OpenForWriting(int folder, const char* name, int flags)
{
    int fd;
    do {
        fd = ::openat(folder, name, O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR && !IsStopRequested());
    return fd;
}

// Whether this process may give a file to `uid` and `gid` (root, or its own
// user and one of its groups).
bool MayGiveTo(uid_t uid, gid_t gid)
{
    if (::geteuid() == 0)
        return true;
    if (uid != ::geteuid())
        return false;
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid)
            return true;
    return false;
}

}  // namespace

COutputTarget::~COutputTarget()
{
    Discard();
}

void COutputTarget::Reset()
{
    CloseFd(&m_nDeviceFd);
    CloseFd(&m_nHeldFd);
    m_nHandedFd = -1;
    m_nPlacement = PLACE_NONE;
    m_bHadOld = false;
    m_bCreated = false;
    m_bCommitted = false;
    m_nType = 0;
    m_old = {};
    m_partial = {};
    m_strFolder.clear();
    m_strBase.clear();
    m_strPartial.clear();
}

void COutputTarget::Raise(int err, int operation) const
{
    if (err == EWOULDBLOCK && operation == FILE_OP_OPEN)
        throw CFileException(FILE_ERR_SHARING_VIOLATION, m_strName, err, operation);
    throw CFileException(FileCauseFromErrno(err), m_strName, err, operation);
}

CString COutputTarget::PartialName(const CString& name)
{
    const size_t suffix = sizeof PARTIAL_SUFFIX - 1;
    if (name.size() + suffix <= NAME_MAX_BYTES)
        return name + PARTIAL_SUFFIX;
    // "~" and 16 hexadecimal digits of the whole name's hash after as much
    // of the name as fits, cut before a UTF-8 continuation byte.
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(name)));
    size_t keep = NAME_MAX_BYTES - suffix - 17;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + hash + PARTIAL_SUFFIX;
}

void COutputTarget::OpenFolder(CFolder& folder) const
{
    if (!folder.Open(m_strFolder))
        Raise(folder.Error(), FILE_OP_OPEN);
}

void COutputTarget::Prepare(const CString& path)
{
    Discard();
    m_strName = path;
    if (path.empty())
        Raise(ENOENT, FILE_OP_OPEN);
    if (path.back() == '/')
        Raise(EISDIR, FILE_OP_OPEN);
    CFolder folder;
    for (int attempt = 0;; ++attempt) {
        if (attempt > MOST_LINKS)
            Raise(ELOOP, FILE_OP_OPEN);
        CString target = path;
        const int err = FollowLinks(&target);
        if (err != 0)
            Raise(err, FILE_OP_OPEN);
        SplitPath(target, &m_strFolder, &m_strBase);
        if (m_strBase.empty() || m_strBase == "." || m_strBase == "..")
            Raise(EISDIR, FILE_OP_OPEN);
        OpenFolder(folder);
        struct stat st;
        if (::fstatat(folder.Descriptor(), m_strBase.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                Raise(errno, FILE_OP_OPEN);
            m_nPlacement = PLACE_REPLACE;  // nothing there yet
            break;
        }
        m_nType = int(st.st_mode & S_IFMT);
        if (S_ISLNK(st.st_mode))
            continue;  // a link put there since it was followed: follow it again
        if (S_ISDIR(st.st_mode))
            Raise(EISDIR, FILE_OP_OPEN);
        if (S_ISREG(st.st_mode)) {
            // Opened for writing although it is only replaced: a file this
            // user may not write is refused, as it always was.
            const int fd = OpenForWriting(folder.Descriptor(), m_strBase.c_str(), O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) {
                if (errno == ELOOP || errno == ENOENT || errno == ENXIO)
                    continue;  // no longer the file that was looked at
                Raise(errno, FILE_OP_OPEN);
            }
            struct stat opened;
            const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && SameFile(opened, st);
            const int locked = same ? Lock(fd) : 0;
            ::close(fd);
            if (!same)
                continue;
            if (locked != 0)
                Raise(EWOULDBLOCK, FILE_OP_OPEN);  // another writer holds it
            m_old = opened;
            m_bHadOld = true;
            // A file this user could not give back to its owner is written
            // in place, keeping its owner.
            m_nPlacement = MayGiveTo(m_old.st_uid, m_old.st_gid) ? PLACE_REPLACE : PLACE_IN_PLACE;
            break;
        }
        m_nPlacement = PLACE_IN_PLACE;
        if (S_ISBLK(st.st_mode)) {
            // O_EXCL on a block device: no second exclusive opener, and no
            // mounted file system, can share it.
            const int fd = OpenForWriting(folder.Descriptor(), m_strBase.c_str(), O_EXCL);
            if (fd < 0)
                Raise(errno == EBUSY ? EWOULDBLOCK : errno, FILE_OP_OPEN);
            m_nDeviceFd = fd;
        }
        break;
    }
    if (m_nPlacement == PLACE_REPLACE) {
        m_strPartial = PartialName(m_strBase);
        RemoveLeftPartial(folder.Descriptor());
    }
}

int COutputTarget::Lock(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // A file system without locks (EINVAL, ENOLCK, EOPNOTSUPP) is written
    // unlocked; only a lock held by someone else refuses the file.
    return rc != 0 && errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
}

void COutputTarget::PrepareDescriptor(int fd, const CString& name)
{
    Discard();
    m_strName = name;
    m_nPlacement = PLACE_IN_PLACE;
    m_nHandedFd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        Raise(errno, FILE_OP_OPEN);
    m_nType = int(st.st_mode & S_IFMT);
    if (S_ISDIR(st.st_mode))
        Raise(EISDIR, FILE_OP_OPEN);
    if (S_ISREG(st.st_mode)) {
        if (Lock(fd) != 0)
            Raise(EWOULDBLOCK, FILE_OP_OPEN);
        m_old = st;
        m_bHadOld = true;
    } else if (S_ISBLK(st.st_mode)) {
        // The descriptor was opened by the shell, not exclusively: an
        // exclusive open of the same device claims it for this run.
        const CString self = "/proc/self/fd/" + std::to_string(fd);
        const int claim = ::open(self.c_str(), O_WRONLY | O_EXCL | O_NOCTTY | O_CLOEXEC);
        if (claim < 0 && errno == EBUSY)
            Raise(EWOULDBLOCK, FILE_OP_OPEN);
        m_nDeviceFd = claim;  // -1 without /proc: written unclaimed
    }
}

void COutputTarget::RemoveLeftPartial(int folder) const
{
    const int fd = ::openat(folder, m_strPartial.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        // Not a file this program leaves (a link, a FIFO, a folder of that
        // name): it is not touched, and the image cannot be made beside it.
        Raise(errno == ELOOP || errno == ENXIO || errno == EISDIR ? EEXIST : errno, FILE_OP_OPEN);
    }
    struct stat opened, named;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        Raise(EEXIST, FILE_OP_OPEN);
    }
    if (Lock(fd) != 0) {
        ::close(fd);
        Raise(EWOULDBLOCK, FILE_OP_OPEN);  // a living run writes it
    }
    // Held by no one: what a killed run left. Removed only while it is still
    // the file that was locked.
    if (::fstatat(folder, m_strPartial.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened))
        ::unlinkat(folder, m_strPartial.c_str(), 0);
    ::close(fd);
}

void COutputTarget::Create(CFile& file)
{
    if (m_nPlacement == PLACE_NONE)
        Raise(EBADF, FILE_OP_OPEN);
    if (m_nPlacement == PLACE_IN_PLACE) {
        if (m_nHandedFd >= 0) {
            file.AttachForWriting(m_nHandedFd, m_strName);
            return;
        }
        if (m_bHadOld) {
            // Another user's file, written over as before: locked, then cut
            // (when it is not empty).
            file.Open((m_strFolder == "/" ? CString() : m_strFolder) + "/" + m_strBase, CFile::modeCreateWrite);
            return;
        }
        int fd = m_nDeviceFd;
        m_nDeviceFd = -1;
        if (fd < 0) {
            CFolder folder;
            OpenFolder(folder);
            fd = OpenForWriting(folder.Descriptor(), m_strBase.c_str(), 0);
            if (fd < 0)
                Raise(errno, FILE_OP_OPEN);
            struct stat st;
            if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
                // A file put in the device's place since it was looked at.
                ::close(fd);
                Raise(EBUSY, FILE_OP_OPEN);
            }
        }
        try {
            file.AttachForWriting(fd, m_strName);
        } catch (...) {
            ::close(fd);
            throw;
        }
        return;
    }

    CFolder folder;
    OpenFolder(folder);
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= CLAIM_TRIES)
            Raise(EWOULDBLOCK, FILE_OP_OPEN);
        fd = ::openat(folder.Descriptor(), m_strPartial.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                Raise(errno, FILE_OP_OPEN);
            RemoveLeftPartial(folder.Descriptor());  // raises cause 11 when a living run holds it
            continue;
        }
        struct stat named;
        if (Lock(fd) != 0 || ::fstat(fd, &m_partial) != 0 ||
            ::fstatat(folder.Descriptor(), m_strPartial.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(named, m_partial)) {
            // Another run took it for one left behind; it decides.
            ::close(fd);
            continue;
        }
        break;
    }
    m_bCreated = true;
    try {
        file.AttachForWriting(fd, m_strName);
    } catch (...) {
        ::close(fd);
        Discard();
        throw;
    }
}

void COutputTarget::Seal(CFile& file)
{
    if (m_nPlacement != PLACE_REPLACE || !m_bCreated || !m_bHadOld)
        return;
    const int fd = file.GetDescriptor();
    if (fd < 0)
        Raise(EBADF, FILE_OP_WRITE);
    // The owner first: a change of owner clears the set-id bits that the
    // mode then sets again.
    if ((m_partial.st_uid != m_old.st_uid || m_partial.st_gid != m_old.st_gid) &&
        ::fchown(fd, m_old.st_uid, m_old.st_gid) != 0)
        Raise(errno, FILE_OP_WRITE);
    if (::fchmod(fd, m_old.st_mode & 07777) != 0)
        Raise(errno, FILE_OP_WRITE);
    // The one flush a replacement owes: renamed over the old file before
    // its data is on the disk, a crash could leave neither image.
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        Raise(errno, FILE_OP_WRITE);
}

bool COutputTarget::Commit(CFile& file)
{
    if (m_nPlacement != PLACE_REPLACE) {
        m_bCommitted = true;
        return true;
    }
    if (!m_bCreated)
        Raise(EBADF, FILE_OP_CLOSE);
    CFolder folder;
    if (!folder.Open(m_strFolder))
        Raise(folder.Error(), FILE_OP_CLOSE);
    const int dir = folder.Descriptor();
    // The name must still hold what was found there: the old file, or
    // nothing.
    struct stat now;
    const bool present = ::fstatat(dir, m_strBase.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (m_bHadOld ? !present || !SameUntouchedFile(now, m_old) : present)
        return false;
    int rc = -1;
    if (!m_bHadOld) {
        rc = ::renameat2(dir, m_strPartial.c_str(), dir, m_strBase.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EEXIST)
            return false;
        if (rc != 0 && errno != EINVAL && errno != ENOSYS)
            Raise(errno, FILE_OP_CLOSE);
    }
    if (rc != 0 && ::renameat(dir, m_strPartial.c_str(), dir, m_strBase.c_str()) != 0)
        Raise(errno, FILE_OP_CLOSE);
    m_bCommitted = true;
    m_bCreated = false;
    // The new file stays locked after `file` is closed, until the object
    // goes or is prepared again: a read-back still holds it.
    m_nHeldFd = ::dup(file.GetDescriptor());
    return true;
}

void COutputTarget::Withdraw()
{
    if (!m_bCommitted || m_nPlacement != PLACE_REPLACE || m_bHadOld)
        return;
    CFolder folder;
    struct stat named;
    if (folder.Open(m_strFolder) &&
        ::fstatat(folder.Descriptor(), m_strBase.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, m_partial))
        ::unlinkat(folder.Descriptor(), m_strBase.c_str(), 0);
}

void COutputTarget::Discard()
{
    if (m_bCreated && !m_bCommitted) {
        CFolder folder;
        struct stat named;
        if (folder.Open(m_strFolder) &&
            ::fstatat(folder.Descriptor(), m_strPartial.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(named, m_partial))
            ::unlinkat(folder.Descriptor(), m_strPartial.c_str(), 0);
    }
    Reset();
}

bool COutputTarget::ReadOldFile(uint64_t offset, void* buffer, size_t count) const
{
    if (!m_bHadOld)
        return false;
    int fd = m_nHandedFd;
    bool own = false;
    if (fd < 0) {
        CFolder folder;
        if (!folder.Open(m_strFolder))
            return false;
        fd = ::openat(folder.Descriptor(), m_strBase.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st;
        if (fd < 0)
            return false;
        own = true;
        if (::fstat(fd, &st) != 0 || !SameFile(st, m_old)) {
            ::close(fd);
            return false;
        }
    }
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    bool ok = true;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (own)
        ::close(fd);
    return ok;
}
