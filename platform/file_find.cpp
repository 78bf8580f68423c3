// Folder enumeration over readdir and statx, and generated 8.3 names.
#include "platform/file_find.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/text.h"

namespace {

// 8.3 name limits (the FAT short-name form).
constexpr size_t SHORT_BASE_MAX = 8;
constexpr size_t SHORT_EXTENSION_MAX = 3;
constexpr size_t SHORT_FOLDER_MAX = 8;
// Characters that the base of a generated name keeps before its "~N".
constexpr size_t GENERATED_BASE_KEEP = 6;
constexpr char SHORT_REPLACEMENT = '_';
constexpr char SHORT_TAIL_MARK = '~';

bool IsShortNameChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    return text;
}

// Maps a part of a long name to 8.3 characters: spaces and dots dropped,
// letters upper-cased, one "_" for every other character outside the set
// (a multibyte UTF-8 character counts once, an invalid byte once).
std::string MapShortNamePart(std::string_view part)
{
    std::string out;
    size_t i = 0;
    while (i < part.size()) {
        const unsigned char c = static_cast<unsigned char>(part[i]);
        if (c < 0x80) {
            ++i;
            if (c == ' ' || c == '.')
                continue;
            if (c >= 'a' && c <= 'z')
                out.push_back(char(c - ('a' - 'A')));
            else if (IsShortNameChar(c))
                out.push_back(char(c));
            else
                out.push_back(SHORT_REPLACEMENT);
            continue;
        }
        // One character of UTF-8 (or one stray byte): let the converter say
        // how many bytes it spans.
        size_t length = 1;
        if (c >= 0xC2 && c <= 0xF4) {
            const size_t need = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            if (i + need <= part.size() && IsOneCharacter(part.substr(i, need)))
                length = need;
        }
        i += length;
        out.push_back(SHORT_REPLACEMENT);
    }
    return out;
}

struct ShortNameParts {
    std::string strBase;       // mapped, not yet cut
    std::string strExtension;  // mapped and cut to 3; empty when none
};

ShortNameParts SplitForShortName(const CString& name, bool isDirectory)
{
    ShortNameParts parts;
    size_t dot = CString::npos;
    if (!isDirectory) {
        // The extension follows the last dot, unless that dot belongs to the
        // dots the name begins with (".profile" has none).
        const size_t first = name.find_first_not_of('.');
        const size_t last = name.rfind('.');
        if (first != CString::npos && last != CString::npos && last > first)
            dot = last;
    }
    if (dot == CString::npos) {
        parts.strBase = MapShortNamePart(name);
    } else {
        parts.strBase = MapShortNamePart(std::string_view(name).substr(0, dot));
        parts.strExtension = MapShortNamePart(std::string_view(name).substr(dot + 1));
        if (parts.strExtension.size() > SHORT_EXTENSION_MAX)
            parts.strExtension.resize(SHORT_EXTENSION_MAX);
    }
    return parts;
}

CString ComposeShortName(const ShortNameParts& parts, unsigned number)
{
    const std::string tail = SHORT_TAIL_MARK + std::to_string(number);
    std::string name = parts.strBase.substr(0, SHORT_BASE_MAX - tail.size()) + tail;
    if (!parts.strExtension.empty())
        name += "." + parts.strExtension;
    return name;
}

// The largest N whose "~N" still fits the base.
constexpr unsigned SHORT_NUMBER_MAX = 9999999;

CTime TimeOf(const struct statx_timestamp& ts)
{
    return CTime(int64_t(ts.tv_sec));
}

bool IsDotsName(const CString& name)
{
    return name == "." || name == "..";
}

const FoundEntry& EmptyEntry()
{
    static const FoundEntry empty;
    return empty;
}

}  // namespace

bool IsValidShortName(const CString& name, bool isDirectory)
{
    if (name.empty() || IsDotsName(name))
        return false;
    const size_t dot = name.find('.');
    const size_t baseLength = dot == CString::npos ? name.size() : dot;
    if (baseLength < 1 || baseLength > SHORT_BASE_MAX)
        return false;
    if (dot != CString::npos) {
        const size_t extensionLength = name.size() - dot - 1;
        if (extensionLength < 1 || extensionLength > SHORT_EXTENSION_MAX)
            return false;
        if (name.find('.', dot + 1) != CString::npos)
            return false;
    }
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !IsShortNameChar(static_cast<unsigned char>(name[i])))
            return false;
    if (isDirectory && name.size() > SHORT_FOLDER_MAX)
        return false;
    return true;
}

std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory)
{
    const size_t count = names.size();
    std::vector<CString> result(count);
    std::vector<bool> generate(count, false);
    std::unordered_set<std::string> taken;
    taken.reserve(count * 2);

    // Long names that are valid 8.3 names keep them, the first of each
    // spelling (ignoring case) in the given order.
    for (size_t i = 0; i < count; ++i) {
        const bool directory = i < isDirectory.size() && isDirectory[i];
        if (IsDotsName(names[i]))
            continue;
        if (IsValidShortName(names[i], directory) && taken.insert(AsciiUpper(names[i])).second)
            continue;
        generate[i] = true;
    }

    // Every entry whose mapped base begins with the same 6 characters and
    // whose extension is the same tries the same sequence of names, so the
    // search of each goes on where the last one of its kind stopped.
    std::unordered_map<std::string, unsigned> nextNumber;
    for (size_t i = 0; i < count; ++i) {
        if (!generate[i])
            continue;
        const bool directory = i < isDirectory.size() && isDirectory[i];
        const ShortNameParts parts = SplitForShortName(names[i], directory);
        const std::string group = parts.strBase.substr(0, GENERATED_BASE_KEEP) + "." + parts.strExtension;
        unsigned& number = nextNumber.try_emplace(group, 1u).first->second;
        while (number <= SHORT_NUMBER_MAX) {
            CString candidate = ComposeShortName(parts, number++);
            if (taken.insert(candidate).second) {
                result[i] = std::move(candidate);
                break;
            }
        }
    }
    return result;
}

bool GetFileIdentity(const CString& path, uint64_t* pDevice, uint64_t* pInode)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    if (pDevice)
        *pDevice = uint64_t(st.st_dev);
    if (pInode)
        *pInode = uint64_t(st.st_ino);
    return true;
}

namespace {

// Fills the attributes of entry from the file that dirFd + name leads to,
// following links. False when it cannot be looked up or is neither a
// regular file nor a folder.
bool StatEntry(int dirFd, const char* name, FoundEntry* entry)
{
    struct statx sx;
    std::memset(&sx, 0, sizeof sx);
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    const bool directory = S_ISDIR(sx.stx_mode);
    if (!directory && !S_ISREG(sx.stx_mode))
        return false;
    entry->bDirectory = directory;
    // Folders carry no size of their own; the layout gives them theirs.
    entry->nSize = directory ? 0 : uint64_t(sx.stx_size);
    entry->lastWriteTime = TimeOf(sx.stx_mtime);
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    entry->creationTime = hasBirth ? TimeOf(sx.stx_btime) : entry->lastWriteTime;
    entry->nDevice = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));  // as st_dev
    entry->nInode = sx.stx_ino;
    return true;
}

}  // namespace

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() = default;

void CFileFind::Close()
{
    m_entries.clear();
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
        if (!StatEntry(AT_FDCWD, pattern.c_str(), &entry) || excluded(entry))
            return FALSE;
        struct stat link;
        entry.bLink = ::lstat(pattern.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        entry.bDots = IsDotsName(entry.strName);
        entry.bHidden = entry.strName[0] == '.';
        if (!entry.bDots)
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
    m_entries = std::move(listing.entries);
    listing.entries.clear();
    return listing.bOpened ? TRUE : FALSE;
}

void ListFolder(const CString& folder, const std::vector<FileIdentity>* pAncestors, const FileIdentity* pExcluded,
                FolderListing* pListing)
{
    pListing->bOpened = false;
    pListing->entries.clear();
    const CString openPath = folder.empty() ? CString("/") : folder;
    DIR* dir = ::opendir(openPath.c_str());
    if (!dir)
        return;
    pListing->bOpened = true;
    const int dirFd = ::dirfd(dir);

    std::vector<FoundEntry> dots;
    std::vector<FoundEntry> found;
    for (;;) {
        errno = 0;
        const struct dirent* d = ::readdir(dir);
        if (!d)
            break;
        FoundEntry entry;
        entry.strName = d->d_name;
        entry.strPath = folder + "/" + entry.strName;
        if (!StatEntry(dirFd, d->d_name, &entry))
            continue;  // vanished, a dangling link, or not a file or folder
        if (d->d_type == DT_LNK) {
            entry.bLink = true;
        } else if (d->d_type == DT_UNKNOWN) {
            struct stat link;
            entry.bLink = ::fstatat(dirFd, d->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        }
        entry.bHidden = entry.strName[0] == '.';
        if (IsDotsName(entry.strName)) {
            entry.bDots = true;
            dots.push_back(std::move(entry));
            continue;
        }
        if (pExcluded && !entry.bDirectory && entry.nDevice == pExcluded->first && entry.nInode == pExcluded->second)
            continue;
        found.push_back(std::move(entry));
    }

    // The folder itself, as its "." entry found it.
    FileIdentity self(0, 0);
    auto selfEntry = std::find_if(dots.begin(), dots.end(), [](const FoundEntry& e) { return e.strName == "."; });
    if (selfEntry != dots.end()) {
        self = FileIdentity(selfEntry->nDevice, selfEntry->nInode);
    } else {
        FoundEntry entry;
        if (StatEntry(dirFd, ".", &entry))
            self = FileIdentity(entry.nDevice, entry.nInode);
    }
    ::closedir(dir);

    // A folder link back to this folder or to one on the path above it would
    // make a scan endless.
    auto onAncestorChain = [&](const FoundEntry& e) {
        if (!e.bDirectory)
            return false;
        const FileIdentity id(e.nDevice, e.nInode);
        if (id == self)
            return true;
        return pAncestors && std::find(pAncestors->begin(), pAncestors->end(), id) != pAncestors->end();
    };
    found.erase(std::remove_if(found.begin(), found.end(), onAncestorChain), found.end());

    // Sort by the collation of the full paths: a total order, whatever order
    // the file system lists the names in. The paths share the folder, which
    // the collator's comparison passes over, so comparing them directly costs
    // far less than a sort key per path.
    std::sort(dots.begin(), dots.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.strName < b.strName; });
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&found](size_t a, size_t b) { return CollatePaths(found[a].strPath, found[b].strPath) < 0; });

    std::vector<FoundEntry>& entries = pListing->entries;
    entries.reserve(dots.size() + found.size());
    for (auto& e : dots)
        entries.push_back(std::move(e));
    std::vector<CString> names;
    std::vector<bool> directories;
    names.reserve(found.size());
    directories.reserve(found.size());
    for (size_t index : order) {
        names.push_back(found[index].strName);
        directories.push_back(found[index].bDirectory);
    }
    const std::vector<CString> alternates = GenerateAlternateNames(names, directories);
    for (size_t i = 0; i < order.size(); ++i) {
        FoundEntry& e = found[order[i]];
        e.strAlternateName = alternates[i];
        entries.push_back(std::move(e));
    }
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

// --- CFolderPrefetch --------------------------------------------------------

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
    if (m_threads.empty() && m_nWorkers > 0) {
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
    ListFolder(task.strPath, &task.chain, m_bExclude ? &m_excluded : nullptr, &task.listing);
    lock.lock();
}

void CFolderPrefetch::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workCondition.wait(lock, [this] {
            return m_bStop || (!m_pending.empty() && m_nReadyEntries < PREFETCH_READY_ENTRIES);
        });
        if (m_bStop)
            return;
        Task* task = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        task->state = Task::RUNNING;
        Run(*task, lock);
        if (task->bAbandoned) {
            const std::vector<uint32_t> key = task->key;
            m_tasks.erase(key);
            continue;
        }
        task->state = Task::READY;
        m_nReadyEntries += task->listing.entries.size();
        QueueChildren(*task);
        m_readyCondition.notify_all();
    }
}

bool CFolderPrefetch::Take(const CString& folder, const std::vector<FileIdentity>& ancestors, FolderListing* pListing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto found = m_byPath.find(folder);
    if (found == m_byPath.end())
        return false;
    Task* task = found->second;
    DropPassed(task->key);
    if (task->state == Task::PENDING) {
        // No worker got to it: list it here.
        m_pending.erase(task);
        task->state = Task::RUNNING;
        Run(*task, lock);
        QueueChildren(*task);
    } else {
        m_readyCondition.wait(lock, [task] { return task->state == Task::READY; });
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
