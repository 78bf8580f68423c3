/*
 * Creates, reads and removes real files and folders through POSIX calls. The TempFolder methods
 * join a relative name to the folder's path and hand it to the free functions, which open, fill
 * and close the file. Failures in those path-based makers end in an exception with the errno text,
 * while removal ignores failing system calls because it also runs from the destructor. Pattern
 * bytes depend on seed and file offset alone, so dense and sparse files of one seed agree wherever
 * both hold data.
 */
#include "support/fixture_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// Reads errno while building the message, so call it straight after the failed call, before
// another one can change the value.
[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void WriteAll(int fd, const uint8_t* data, size_t count, const std::string& path)
{
    // write may take fewer bytes than asked, so the loop goes on behind what was taken; a call
    // interrupted by a signal is repeated with the same data.
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write", path);
        }
        data += n;
        count -= size_t(n);
    }
}

std::string ParentOf(const std::string& path)
{
    // A name without a slash and a path directly below "/" both give "", which ends the recursion
    // of MakeFolders: "/a/b" gives "/a", and "/a" gives "".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

int OpenForWriting(const std::string& path)
{
    // O_CREAT makes the file but not its folders, so these come first. An existing file is cut to
    // zero length, and the caller has to close the returned descriptor.
    const std::string parent = ParentOf(path);
    if (!parent.empty())
        MakeFolders(parent);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create", path);
    return fd;
}

void WritePatternRange(int fd, uint64_t from, uint64_t count, uint32_t seed, const std::string& path)
{
    // One block of 1 MiB is reused, so memory stays the same for large files. A count of 2,500,000
    // goes out as 1,048,576 twice and then 402,848 bytes.
    std::string block(1 << 20, '\0');
    uint8_t* data = reinterpret_cast<uint8_t*>(block.data());
    if (::lseek(fd, off_t(from), SEEK_SET) < 0)
        Fail("seek", path);
    while (count > 0) {
        const size_t n = count < block.size() ? size_t(count) : block.size();
        // The file offset goes into the pattern, so the bytes run on across blocks as if filled in
        // one go.
        FillPattern(data, n, seed, from);
        WriteAll(fd, data, n, path);
        from += n;
        count -= n;
    }
}

}  // namespace

namespace {

std::string TempParent()
{
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly below "/".
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

TempFolder::TempFolder(const std::string& tag) : TempFolder(tag, TempParent()) {}

TempFolder::TempFolder(const std::string& tag, const std::string& parent)
{
    // mkdtemp replaces the six X in place, so they must end the name and the buffer must be
    // writable. When it fails, the constructor throws and no destructor runs.
    std::string templ = parent + "/" + tag + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        Fail("mkdtemp", templ);
    m_path = templ;
}

std::string MemoryBackedTempParent()
{
    // Write access is checked as well, since the folder can exist and still refuse this user.
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return TempParent();
}

TempFolder::~TempFolder()
{
    RemoveTree(m_path);
}

std::string TempFolder::File(const std::string& relative, const std::string& content, int64_t mtime) const
{
    // The time is set after the content, because writing would move it again. Zero is a valid
    // time; a negative one leaves the time of writing.
    const std::string path = *this / relative;
    MakeFile(path, content);
    if (mtime >= 0)
        SetFileTime(path, mtime);
    return path;
}

std::string TempFolder::PatternFile(const std::string& relative, uint64_t size, uint32_t seed) const
{
    const std::string path = *this / relative;
    MakePatternFile(path, size, seed);
    return path;
}

std::string TempFolder::Folder(const std::string& relative) const
{
    const std::string path = *this / relative;
    MakeFolders(path);
    return path;
}

std::string TempFolder::Link(const std::string& target, const std::string& relative) const
{
    // The target is stored as given and need not exist. Unlike File and Folder, this makes no
    // parent folders, so the link's folder must be there already.
    const std::string path = *this / relative;
    if (::symlink(target.c_str(), path.c_str()) != 0)
        Fail("symlink", path);
    return path;
}

namespace {

// Removes what the folder descriptor dirFd holds (and closes it), relative
// to each folder's descriptor, so a tree deeper than PATH_MAX goes too; with
// a stack of its own and one folder open at a time, so that any depth goes.
// Folders are made writable first (permission tests leave some locked).
void RemoveContents(int dirFd)
{
    // A folder on the way down: its name in its parent, and the subfolders
    // of it that are still to be removed.
    struct Level {
        std::string name;
        std::vector<std::string> folders;
    };
    // The first level stands for the starting folder. Its name stays empty because the caller
    // removes that folder itself.
    std::vector<Level> levels(1);
    int fd = dirFd;
    bool listed = false;  // the folders of the deepest level are known
    while (fd >= 0) {
        Level& level = levels.back();
        if (!listed) {
            // Files go at once; the folders are remembered.
            const int listFd = ::dup(fd);
            // closedir also closes the descriptor given to fdopendir, so the listing works on a
            // duplicate and fd stays open for the calls relative to it.
            DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
            if (!dir && listFd >= 0)
                ::close(listFd);
            // Names are collected first and removed after the listing is closed, so that removals
            // cannot disturb readdir.
            std::vector<std::string> files;
            while (const struct dirent* d = dir ? ::readdir(dir) : nullptr) {
                if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                    continue;
                struct stat st;
                // Links are not followed: a link to a folder counts as a file, so the link goes
                // and its target stays.
                if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    level.folders.push_back(d->d_name);
                else
                    files.push_back(d->d_name);
            }
            if (dir)
                ::closedir(dir);
            for (const std::string& name : files)
                ::unlinkat(fd, name.c_str(), 0);
            listed = true;
        }
        if (!level.folders.empty()) {
            // The name leaves the list before anything is tried, so a folder that cannot be opened
            // or removed is not met again and the loop still ends.
            const std::string name = std::move(level.folders.back());
            level.folders.pop_back();
            ::fchmodat(fd, name.c_str(), 0700, 0);
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder that cannot be opened may still be empty, so a plain removal is tried
            // before going on with its siblings.
            if (child < 0) {
                ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
                continue;
            }
            ::close(fd);
            fd = child;
            // Adding a level may move the vector's elements, so the reference `level` must not be
            // used after this; the name was moved into a local for that reason.
            levels.push_back(Level{name, {}});
            listed = false;
            continue;
        }
        // This folder is empty: up to its parent, which removes it.
        if (levels.size() == 1) {
            ::close(fd);
            break;
        }
        // The parent is reached through ".." of the folder just emptied, as its own descriptor was
        // closed on the way down. If this fails, fd is negative and the loop ends.
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        if (fd >= 0)
            ::unlinkat(fd, levels.back().name.c_str(), AT_REMOVEDIR);
        levels.pop_back();
    }
}

}  // namespace

void RemoveTree(const std::string& path)
{
    // lstat looks at the link itself, so a dangling link is found and removed too.
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    ::chmod(path.c_str(), 0700);
    // RemoveContents takes over this descriptor and closes it. The folder itself can go only
    // afterwards, as rmdir needs it empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        RemoveContents(fd);
    ::rmdir(path.c_str());
}

std::string MakeDeepChain(const std::string& base, size_t depth, size_t nameLength, const std::string& leaf,
                          const std::string& content)
{
    std::string relative;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t d = 0; d < depth && fd >= 0; ++d) {
        // The number comes first and 'd' fills the rest: level 3 with a length of 6 gives
        // "3-dddd". A shorter length cuts the number.
        std::string name = std::to_string(d) + "-";
        name.resize(nameLength, 'd');
        ::mkdirat(fd, name.c_str(), 0755);
        // The result of mkdirat is not looked at; whether the folder can be opened decides, so one
        // left from before is used again.
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        relative += (relative.empty() ? "" : "/") + name;
    }
    if (fd < 0)
        return std::string();
    const int file = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0)
        return std::string();
    // One write is expected to take the whole content; a short count is reported as failure.
    const bool written = ::write(file, content.data(), content.size()) == ssize_t(content.size());
    ::close(file);
    return written ? relative : std::string();
}

void FillPattern(uint8_t* dest, size_t count, uint32_t seed, uint64_t offset)
{
    for (size_t i = 0; i < count; ++i)
        dest[i] = PatternByte(seed, offset + i);
}

void MakeFolders(const std::string& path)
{
    if (path.empty())
        return;
    // The recursion climbs to the first path that exists and creates on the way back: with "/t"
    // present, "/t/a/b" makes "/t/a" and then "/t/a/b". EEXIST is accepted, since another process
    // may create the folder between stat and mkdir.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return;
    MakeFolders(ParentOf(path));
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        Fail("mkdir", path);
}

void MakePatternFile(const std::string& path, uint64_t size, uint32_t seed)
{
    const int fd = OpenForWriting(path);
    WritePatternRange(fd, 0, size, seed, path);
    ::close(fd);
}

void MakeFile(const std::string& path, const std::string& bytes)
{
    const int fd = OpenForWriting(path);
    WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
    ::close(fd);
}

void MakeSparseFile(const std::string& path, uint64_t size, uint32_t seed, const std::vector<uint64_t>& islands)
{
    constexpr uint64_t ISLAND = 6000;  // crosses sector boundaries on purpose
    const int fd = OpenForWriting(path);
    // Setting the length first leaves a hole that reads as zeros wherever no island is written.
    if (::ftruncate(fd, off_t(size)) != 0)
        Fail("ftruncate", path);
    std::vector<uint64_t> at = islands;
    at.push_back(0);
    at.push_back(size > ISLAND ? size - ISLAND : 0);
    for (uint64_t start : at) {
        // An island begins 3000 bytes before its offset, so data lies on both sides of it:
        // 1,000,000 gives 997,000 up to 1,003,000. Near the start it is held at zero.
        start = start > ISLAND / 2 ? start - ISLAND / 2 : 0;
        if (start >= size)
            continue;
        // Cut at the file's end, so that an island cannot make the file longer than size.
        // Overlapping islands agree, as their bytes follow from the offset.
        const uint64_t count = size - start < ISLAND ? size - start : ISLAND;
        WritePatternRange(fd, start, count, seed, path);
    }
    ::close(fd);
}

void SetFileTime(const std::string& path, int64_t seconds)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("utimensat", path);
}

int64_t CreationTime(const std::string& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        Fail("statx", path);
    // The mask tells whether the file system supplied a birth time; one of exactly zero is taken
    // as missing too.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        return sx.stx_btime.tv_sec;
    return sx.stx_mtime.tv_sec;
}

std::string ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open", path);
    std::string out;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(block, size_t(n));
    }
    ::close(fd);
    return out;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line, but empty lines between others are kept: "a\n\nb" gives
    // "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Repeat(const std::string& unit, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

uint64_t FileSize(const std::string& path)
{
    // stat follows links, so a link gives its target's size, whereas PathExists reports a link
    // even when its target is gone.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        Fail("stat", path);
    return uint64_t(st.st_size);
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace testsupport
