// The source tree: one CFileEntry per folder or file of the source folder,
// read depth first, each folder's children in collated order.
#include "core/file_entry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/check.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folder_prefetch.h"
#include "platform/short_name.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

int g_nScanWorkers = -1;  // see SetScanWorkers
bool g_bKeepAttributes = false;  // see SetScanKeepsAttributes

struct ScanContext;
void ScanFolders(CFileEntry& root, ScanContext& ctx);

struct IdentityHash {
    size_t operator()(const FileIdentity& id) const
    {
        return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};

// State of one scan of the tree below its root.
struct ScanContext {
    // Folders from the scan root down to the folder being enumerated: a folder
    // reached again through a link is not entered a second time. The set
    // holds the same identities, for lookups that do not grow with depth.
    std::vector<FileIdentity> ancestors;
    std::unordered_set<FileIdentity, IdentityHash> ancestorSet;
    // Every folder entered so far in this scan. A folder reached through a
    // symbolic link is entered only when no path has entered it before: two
    // links side by side that lead to the same folder, repeated level after
    // level, would otherwise multiply the tree exponentially. A later link
    // is left out, as the folder's content is in the tree already. Folders
    // reached by their own names form a tree and are always entered, so a
    // folder appears at most twice (once through a link, once by its name).
    // The scan goes depth first in collated order, so which link is kept
    // never varies.
    std::set<FileIdentity> entered;
    // The file that must not appear in the tree (the image being written).
    bool bExcludeFile = false;
    FileIdentity excludedFile;
    // Reads the folders ahead of the scan; null: each is read when reached.
    CFolderPrefetch* pPrefetch = nullptr;
    // The first folder (in scan order) that could not be read whole, and
    // why: the scan ends there, and the tree is not to be used.
    int nError = 0;
    CString strErrorPath;
    // The folder the scan started at: one that cannot be opened is an error
    // (below it, a folder that cannot be opened is left out with a word).
    const CFileEntry* pScanRoot = nullptr;
    size_t nRootPathLength = 0;  // of its path
    // What the scan left out besides the user's exclusions.
    std::vector<LeftOutEntry> leftOut;
    // The regular files taken into the tree that cannot be read.
    CStringList unreadable;
    // The scan root with every link resolved, and the list of the links
    // followed out of it (null: not looked for).
    CString strResolvedRoot;
    CStringList* pLinksLeadingOut = nullptr;
    // Where the excluded file was met, if it was.
    CString strExcludedPath;
    // SOURCE_DATE_EPOCH, read once for the scan's times.
    SourceDateEpoch epoch = SourceDateEpoch::Read();
};

// Whether the followed link at path leads to a place outside the scan root.
bool LeadsOut(const ScanContext& ctx, const CString& path)
{
    CString target;
    if (ctx.strResolvedRoot.empty() || !ResolvePath(path, &target))
        return false;
    const CString& root = ctx.strResolvedRoot;
    if (root == "/")
        return false;
    return !(target.size() >= root.size() && target.compare(0, root.size(), root) == 0 &&
             (target.size() == root.size() || target[root.size()] == '/'));
}

// The attributes of the enumerator's current entry.
PosixAttributes PosixOf(const FoundEntry& found)
{
    PosixAttributes a;
    a.nMode = found.nMode;
    a.nUid = found.nUid;
    a.nGid = found.nGid;
    a.bBirthKnown = found.bBirthKnown;
    a.modifyTime = found.lastWriteTime;
    a.accessTime = found.accessTime;
    a.changeTime = found.changeTime;
    a.birthTime = found.creationTime;
    return a;
}

// Empties the tree of a scan that did not end, and adds the message of one
// that failed.
CStepOutcome ReportScanFailure(CFileEntry& root, const ScanContext& ctx)
{
    root.DeleteChildren();
    if (ctx.nError == EINTR && IsStopRequested())
        return CStepOutcome::STOPPED;  // the user's stop: nothing to report
    g_messageList.AddFileError(IDS_FOLDER_READ_FAILED,
                               CFileException(FileCauseFromErrno(ctx.nError), ctx.strErrorPath, ctx.nError));
    return CStepOutcome::FAILED;
}

// Scans the tree below folder, whose chain of folders is in ctx, with the
// folders read ahead on worker threads.
void ScanTree(CFileEntry& folder, ScanContext& ctx)
{
    const unsigned workers = g_nScanWorkers >= 0 ? unsigned(g_nScanWorkers) : CFolderPrefetch::DefaultWorkers();
    if (workers == 0) {
        ScanFolders(folder, ctx);
        return;
    }
    CFolderPrefetch prefetch(workers, ctx.bExcludeFile ? &ctx.excludedFile : nullptr,
                             [](const FoundEntry& entry) { return g_volumeSettings.IsIncluded(entry.strName) != FALSE; });
    prefetch.Start(folder.GetPath(), ctx.ancestors);
    ctx.pPrefetch = &prefetch;
    ScanFolders(folder, ctx);
    ctx.pPrefetch = nullptr;
}

// Whether the user's exclusions keep the entry name of the folder at
// folderPath (below the scan root, when path patterns ask for it).
bool IsAdmitted(const ScanContext& ctx, const CString& folderPath, const CString& name, bool bDirectory)
{
    if (!g_volumeSettings.HasPathPatterns())
        return g_volumeSettings.IsIncluded(name) != FALSE;
    const size_t rootLength = ctx.nRootPathLength;
    CString relative = folderPath.size() > rootLength ? folderPath.substr(rootLength + 1) + "/" : CString();
    relative += name;
    return g_volumeSettings.IsEntryIncluded(name, relative, bDirectory);
}

bool IsAncestor(const ScanContext& ctx, const FileIdentity& id)
{
    return ctx.ancestorSet.count(id) != 0;
}

void PushAncestor(ScanContext& ctx, const FileIdentity& id)
{
    ctx.ancestors.push_back(id);
    ctx.ancestorSet.insert(id);
}

// Out of the scan's loop: a tree that holds no unreadable file pays nothing
// for the case.
[[gnu::noinline, gnu::cold]] void NoteUnreadable(ScanContext& ctx, const CString& folder, const CString& name)
{
    ctx.unreadable.push_back(folder + "/" + name);
}

void PopAncestor(ScanContext& ctx)
{
    ctx.ancestorSet.erase(ctx.ancestors.back());
    ctx.ancestors.pop_back();
}

FileIdentity IdentityOf(const FoundEntry& entry)
{
    return FileIdentity(entry.nDevice, entry.nInode);
}

// Fills the fields shared by the root and every child from the enumerator's
// current entry: sizes and the directory flag (the names are set by
// StoreNames).
void FillFromFind(CFileEntry& entry, const CFileFindEx& find)
{
    entry.SetDirectorySector(HIERARCHY_ISO, 0);
    entry.SetDirectorySector(HIERARCHY_JOLIET, 0);
    entry.m_nUdfIcbBlock = 0;
    uint64_t size = find.GetLength();
    entry.m_nIsoSize = size;
    entry.m_nJolietSize = size;
    entry.m_nUdfSize = size;
    entry.m_bDirectory = find.IsDirectory() != FALSE;
}

// The entry's 8.3 name as GetAlternateName gives it, without a copy.
const CString& AlternateNameOf(const FoundEntry& found)
{
    return found.strAlternateName.empty() ? found.strName : found.strAlternateName;
}

template <class Entries>
[[maybe_unused]] bool IsInSortedOrder(const Entries& entries)
{
    for (size_t i = 1; i < entries.size(); ++i) {
        const CFileEntry* a = entries[i - 1];
        const CFileEntry* b = entries[i];
        if (a->m_nDepth > b->m_nDepth || (a->m_nDepth == b->m_nDepth && CollatePaths(a->GetTreePath(), b->GetTreePath()) > 0))
            return false;
    }
    return true;
}

}  // namespace

// --- CFileFindEx ------------------------------------------------------------

CString CFileFindEx::GetAlternateName() const
{
    CString alternate = GetRawAlternateName();
    if (alternate.empty())
        return GetFileName();
    return alternate;
}

// --- CFileEntry -------------------------------------------------------------

// The path of a tree's root and the blocks that hold the names of the
// nodes below it (one allocation per block, not one per name).
struct CFileEntry::TreeData {
    CString strPath;
    bool bOwnPath = false;  // strPath was set (SetPath)
    CTextBlocks names;
    // What the last scan of the tree left out (see GetLeftOut).
    std::vector<LeftOutEntry> leftOut;
    // The files of the tree that cannot be read (see GetUnreadable).
    CStringList unreadable;
    // Where the last scan met the excluded file (see GetExcludedPath).
    CString strExcludedPath;
    // A node's shortened Joliet name (SetJolietName).
    bool bJolietName = false;
    CUcs2String jolietName;
    CStringList linksLeadingOut;
};

// --- CFileEntryChildren -----------------------------------------------------

void CFileEntryChildren::Reallocate(size_t capacity)
{
    const size_t n = size();
    INTERNAL_CHECK(capacity >= n);
    List* list = nullptr;
    if (capacity > 0) {
        list = static_cast<List*>(::operator new(sizeof(List) + capacity * sizeof(CFileEntry*)));
        list->nSize = n;
        list->nCapacity = capacity;
        if (n > 0)
            std::memcpy(Entries(list), Entries(m_pList), n * sizeof(CFileEntry*));
    }
    ::operator delete(m_pList);
    m_pList = list;
}

void CFileEntryChildren::push_back(CFileEntry* entry)
{
    const size_t n = size();
    if (!m_pList || n == m_pList->nCapacity)
        Reallocate(n < 4 ? 4 : 2 * n);
    Entries(m_pList)[n] = entry;
    m_pList->nSize = n + 1;
}

void CFileEntryChildren::clear()
{
    ::operator delete(m_pList);
    m_pList = nullptr;
}

void CFileEntryChildren::shrink_to_fit()
{
    if (m_pList && m_pList->nSize < m_pList->nCapacity)
        Reallocate(m_pList->nSize);
}

// --- CFileEntry -------------------------------------------------------------

CFileEntry::CFileEntry() = default;

CFileEntry::~CFileEntry()
{
    DeleteChildren();
    if (m_bOwnsPosix) {
        delete[] m_pPosix->pLinkTarget;
        delete m_pPosix;
    }
}

void CFileEntry::SetPosix(const PosixAttributes& attributes, std::string_view linkTarget, CTextBlocks* blocks)
{
    if (m_bOwnsPosix) {
        delete[] m_pPosix->pLinkTarget;
        delete m_pPosix;
        m_bOwnsPosix = false;
    }
    char* target = nullptr;
    if (blocks) {
        static_assert(std::is_trivially_destructible_v<PosixAttributes>, "kept in blocks, never destroyed");
        static_assert(alignof(PosixAttributes) <= 8, "blocks give 8-byte alignment at most");
        uint8_t* at = blocks->Take(sizeof(PosixAttributes) + 8);
        at += (8 - reinterpret_cast<uintptr_t>(at) % 8) % 8;
        m_pPosix = new (at) PosixAttributes(attributes);
        if (!linkTarget.empty())
            target = reinterpret_cast<char*>(blocks->Take(linkTarget.size()));
    } else {
        m_pPosix = new PosixAttributes(attributes);
        m_bOwnsPosix = true;
        if (!linkTarget.empty())
            target = new char[linkTarget.size()];
    }
    if (target)
        std::memcpy(target, linkTarget.data(), linkTarget.size());
    m_pPosix->pLinkTarget = target;
    m_pPosix->nLinkTargetLength = uint32_t(linkTarget.size());
}

const CStringList& CFileEntry::LinksLeadingOut() const
{
    static const CStringList none;
    return m_pTree ? m_pTree->linksLeadingOut : none;
}

namespace {

// The path of node made of the names from it up to the first node for which
// stop is true (or that has no parent), below that node's set path.
template <class Stop>
CString PathUpTo(const CFileEntry* node, const CString* (*setPath)(const CFileEntry*), Stop stop)
{
    // Measured first, then filled from the end: one allocation per path.
    size_t length = 0;
    const CFileEntry* top = node;
    for (; top->m_pParent && !stop(top); top = top->m_pParent)
        length += 1 + top->m_strName.size();
    const CString* topPath = setPath(top);
    length += topPath ? topPath->size() : 0;
    CString path(length, '/');
    size_t end = length;
    for (const CFileEntry* n = node; n != top; n = n->m_pParent) {
        const size_t size = n->m_strName.size();
        end -= size;
        std::memcpy(path.data() + end, n->m_strName.data(), size);
        --end;  // the "/" before the name
    }
    if (topPath)
        path.replace(0, topPath->size(), *topPath);
    return path;
}

}  // namespace

CString CFileEntry::GetPath() const
{
    if (!m_pParent)
        return m_pTree ? m_pTree->strPath : CString();
    return PathUpTo(this, [](const CFileEntry* n) -> const CString* {
                        return n->m_pTree && n->m_pTree->bOwnPath ? &n->m_pTree->strPath : nullptr;
                    },
                    [](const CFileEntry* n) { return n->m_pTree && n->m_pTree->bOwnPath; });
}

CString CFileEntry::GetTreePath() const
{
    if (!m_pParent)
        return m_pTree ? m_pTree->strPath : CString();
    return PathUpTo(this, [](const CFileEntry* n) -> const CString* {
                        return n->m_pTree && !n->m_pParent ? &n->m_pTree->strPath : nullptr;
                    },
                    [](const CFileEntry*) { return false; });
}

bool CFileEntry::HasOwnPath() const
{
    return m_pParent && m_pTree && m_pTree->bOwnPath;
}

void CFileEntry::SetPath(const CString& path)
{
    if (!m_pTree)
        m_pTree = std::make_unique<TreeData>();
    m_pTree->strPath = path;
    m_pTree->bOwnPath = true;
}

void CFileEntry::DeleteChildren()
{
    // With a list of its own, not by recursion: a node is detached from its
    // children before it is deleted, so every destructor finds none.
    CFileEntryArray pending(m_children.begin(), m_children.end());
    m_children.clear();
    while (!pending.empty()) {
        CFileEntry* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
        node->m_children.clear();
        delete node;
    }
    if (m_pTree) {
        // Nothing below the root is left to use the names' blocks.
        m_pTree->names.Clear();
    }
}

CTextBlocks* CFileEntry::TreeBlocks()
{
    CFileEntry* root = this;
    while (root->m_pParent)
        root = root->m_pParent;
    return root->m_pTree ? &root->m_pTree->names : nullptr;
}

void CFileEntry::StoreNames(const CString& name, const CString& shortName, CTextBlocks* blocks)
{
    m_strName.Assign(name, blocks);
    if (shortName == name)
        m_strShortName.Share(m_strName);
    else
        m_strShortName.Assign(shortName, blocks);
    m_ucs2Name.FromMultiByte(name, blocks);
}

int RefusedRootText(const CString& path)
{
    uint64_t device = 0, inode = 0;
    if (path.empty() || path.back() == '/' || !GetFileIdentity(path, &device, &inode))
        return IDS_FOLDER_NOT_FOUND;
    CFileFindEx find;
    const bool folder = find.FindFile(path) && find.FindNextFile() && find.IsDirectory();
    return folder ? IDS_FOLDER_NOT_FOUND : IDS_NOT_A_FOLDER;
}

const CUcs2String& CFileEntry::GetJolietName() const
{
    return m_pTree && m_pTree->bJolietName ? m_pTree->jolietName : m_ucs2Name;
}

bool CFileEntry::HasShortenedJolietName() const
{
    return m_pTree && m_pTree->bJolietName;
}

void CFileEntry::SetJolietName(const std::u16string& units)
{
    if (!m_pTree)
        m_pTree = std::make_unique<TreeData>();
    m_pTree->bJolietName = true;
    m_pTree->jolietName.Allocate(int(units.size()));
    uint8_t* bytes = m_pTree->jolietName.GetBuffer();
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = uint8_t(units[i] >> 8);
        bytes[2 * i + 1] = uint8_t(units[i]);
    }
}

const CString& CFileEntry::GetExcludedPath() const
{
    static const CString none;
    return m_pTree ? m_pTree->strExcludedPath : none;
}

const std::vector<LeftOutEntry>& CFileEntry::GetLeftOut() const
{
    static const std::vector<LeftOutEntry> none;
    return m_pTree ? m_pTree->leftOut : none;
}

void CFileEntry::KeepLeftOut(std::vector<LeftOutEntry>&& leftOut)
{
    // In the order of the paths' bytes, wherever each was found.
    std::sort(leftOut.begin(), leftOut.end(),
              [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.strPath < b.strPath; });
    if (!m_pTree)
        m_pTree = std::make_unique<TreeData>();
    m_pTree->leftOut = std::move(leftOut);
}

const CStringList& CFileEntry::GetUnreadable() const
{
    static const CStringList none;
    return m_pTree ? m_pTree->unreadable : none;
}

void CFileEntry::KeepUnreadable(CStringList&& unreadable)
{
    std::sort(unreadable.begin(), unreadable.end());
    if (!m_pTree)
        m_pTree = std::make_unique<TreeData>();
    m_pTree->unreadable = std::move(unreadable);
}

CStepOutcome CFileEntry::InitRoot(const CString& path, const CString& excludedFile)
{
    if (m_pTree) {
        m_pTree->leftOut.clear();
        m_pTree->unreadable.clear();
        m_pTree->strExcludedPath.clear();
    }
    // A path ending in a separator names no entry of its own (as the root of
    // a drive has no entry), so it fails like a missing folder.
    CFileFindEx find;
    if (path.empty() || path.back() == '/' || !find.FindFile(path) || !find.FindNextFile() || !find.IsDirectory()) {
        g_messageList.AddFormat(RefusedRootText(path), path);
        return CStepOutcome::FAILED;
    }

    FillFromFind(*this, find);
    // The root's own names outlive the blocks of its tree.
    StoreNames(find.GetEntry().strName, AlternateNameOf(find.GetEntry()), nullptr);
    SetPath(find.GetFilePath());
    m_time = SourceDateEpochOr(find.GetCreationTime());
    m_pParent = nullptr;
    m_nDepth = 0;
    m_nDirNumber = 0;
    m_bHidden = find.IsHidden() != FALSE;
    m_pTree->linksLeadingOut.clear();
    if (g_bKeepAttributes)
        SetPosix(PosixOf(find.GetEntry()), std::string_view(), nullptr);

    ScanContext ctx;
    if (ResolvePath(m_pTree->strPath, &ctx.strResolvedRoot))
        ctx.pLinksLeadingOut = &m_pTree->linksLeadingOut;
    PushAncestor(ctx, IdentityOf(find.GetEntry()));
    ctx.entered.insert(IdentityOf(find.GetEntry()));
    if (!excludedFile.empty()) {
        uint64_t device = 0, inode = 0;
        if (GetFileIdentity(excludedFile, &device, &inode)) {
            ctx.bExcludeFile = true;
            ctx.excludedFile = FileIdentity(device, inode);
        }
    }
    find.Close();
    ctx.pScanRoot = this;
    ctx.nRootPathLength = GetPath().size();
    ScanTree(*this, ctx);
    if (ctx.nError != 0)
        return ReportScanFailure(*this, ctx);
    KeepLeftOut(std::move(ctx.leftOut));
    KeepUnreadable(std::move(ctx.unreadable));
    m_pTree->strExcludedPath = std::move(ctx.strExcludedPath);  // made by KeepLeftOut
    return CStepOutcome::DONE;
}

CStepOutcome CFileEntry::Scan(int depth)
{
    INTERNAL_CHECK(depth == m_nDepth);
    // Called on its own (not from InitRoot): the chain of folders above this
    // one is looked up from the paths of the nodes.
    ScanContext ctx;
    std::vector<const CFileEntry*> chain;
    for (const CFileEntry* p = this; p != nullptr; p = p->m_pParent)
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        uint64_t device = 0, inode = 0;
        if (GetFileIdentity((*it)->GetPath(), &device, &inode)) {
            PushAncestor(ctx, FileIdentity(device, inode));
            ctx.entered.insert(FileIdentity(device, inode));
        }
    }
    ctx.pScanRoot = this;
    ctx.nRootPathLength = GetPath().size();
    ScanTree(*this, ctx);
    if (ctx.nError != 0)
        return ReportScanFailure(*this, ctx);
    KeepLeftOut(std::move(ctx.leftOut));
    KeepUnreadable(std::move(ctx.unreadable));
    return CStepOutcome::DONE;
}

namespace {

// The non-empty components of a "/"-separated path inside the image.
std::vector<CString> ImagePathComponents(const CString& path)
{
    std::vector<CString> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == CString::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Gives node and the nodes below it their depths, node's being depth.
void SetDepths(CFileEntry* node, int32_t depth)
{
    node->m_nDepth = depth;
    std::vector<CFileEntry*> stack{node};
    while (!stack.empty()) {
        CFileEntry* folder = stack.back();
        stack.pop_back();
        for (CFileEntry* child : folder->m_children) {
            child->m_nDepth = folder->m_nDepth + 1;
            if (!child->m_children.empty())
                stack.push_back(child);
        }
    }
}

bool LookUpSource(const CString& path, CFileFindEx& find)
{
    return !path.empty() && path.back() != '/' && find.FindFile(path) && find.FindNextFile();
}

bool SameFile(const CString& a, const CString& b)
{
    uint64_t deviceA = 0, inodeA = 0, deviceB = 0, inodeB = 0;
    return GetFileIdentity(a, &deviceA, &inodeA) && GetFileIdentity(b, &deviceB, &inodeB) && deviceA == deviceB &&
           inodeA == inodeB;
}

}  // namespace

CStepOutcome CFileEntry::InitSources(const std::vector<SourceGraft>& sources, const CString& excludedFile)
{
    DeleteChildren();
    if (m_pTree) {
        m_pTree->leftOut.clear();
        m_pTree->unreadable.clear();
    }
    std::vector<LeftOutEntry> leftOut;
    CStringList unreadable;
    std::set<const CFileEntry*> made;  // folders made for image paths
    std::set<CFileEntry*> mixed;       // folders that took entries from another place
    CStringList collisions;
    auto fail = [this](CStepOutcome outcome = CStepOutcome::FAILED) {
        DeleteChildren();
        return outcome;
    };
    auto notFound = [&](const CString& path) {
        g_messageList.AddFormat(IDS_SOURCE_NOT_FOUND, path);
        return fail();
    };
    if (sources.empty())
        return notFound(CString());
    // A collision names the entry already there: its file, or for a folder
    // made for an image path that path.
    auto shown = [&](const CFileEntry* node) -> CString {
        if (!made.count(node))
            return node->GetPath();
        const CString root = GetTreePath();
        return node->GetTreePath().substr(root.size() + 1) + "/";
    };

    size_t next = 0;
    {
        CFileFindEx find;
        if (!LookUpSource(sources[0].strSource, find))
            return notFound(sources[0].strSource);
        if (sources[0].strImagePath.empty() && find.IsDirectory()) {
            // The first folder is the root, as a tree of one folder.
            find.Close();
            const CStepOutcome scanned = InitRoot(sources[0].strSource, excludedFile);
            if (!scanned)
                return fail(scanned);
            leftOut = GetLeftOut();
            unreadable = GetUnreadable();
            next = 1;
        } else {
            FillFromFind(*this, find);
            m_bDirectory = true;
            m_nIsoSize = m_nJolietSize = m_nUdfSize = 0;
            StoreNames(CString(), CString(), nullptr);
            SetPath(CString());
            m_time = find.IsDirectory() ? SourceDateEpochOr(find.GetCreationTime())
                                        : ClampToSourceDateEpoch(find.GetLastWriteTime());
            m_pParent = nullptr;
            m_nDepth = 0;
            m_nDirNumber = 0;
            m_bHidden = false;
        }
    }

    for (size_t i = next; i < sources.size(); ++i) {
        const SourceGraft& source = sources[i];
        CFileFindEx find;
        if (!LookUpSource(source.strSource, find))
            return notFound(source.strSource);
        std::vector<CString> parts = ImagePathComponents(source.strImagePath);
        CFileEntry taken;  // holds what the source gives, until it is moved into the tree
        if (find.IsDirectory()) {
            find.Close();
            const CStepOutcome scanned = taken.InitRoot(source.strSource, excludedFile);
            if (!scanned)
                return fail(scanned);
            leftOut.insert(leftOut.end(), taken.GetLeftOut().begin(), taken.GetLeftOut().end());
            unreadable.insert(unreadable.end(), taken.GetUnreadable().begin(), taken.GetUnreadable().end());
        } else {
            taken.m_bDirectory = true;
            CFileEntry* file = taken.AddChild(find);
            file->SetPath(find.GetFilePath());
            if (find.GetEntry().bUnreadable)
                unreadable.push_back(find.GetFilePath());
            const bool intoFolder = source.strImagePath.empty() || source.strImagePath.back() == '/';
            if (!intoFolder && !parts.empty()) {
                file->StoreNames(parts.back(), parts.back(), nullptr);
                parts.pop_back();
            }
        }
        // The folder the source goes into, made where it is missing.
        CFileEntry* target = this;
        for (const CString& part : parts) {
            CFileEntry* found = nullptr;
            for (CFileEntry* child : target->m_children)
                if (child->m_strName == part) {
                    found = child;
                    break;
                }
            if (found && !found->m_bDirectory) {
                collisions.push_back(shown(found));
                collisions.push_back(source.strSource);
                target = nullptr;
                break;
            }
            if (!found) {
                found = new CFileEntry;
                found->m_bDirectory = true;
                found->m_time = find.IsDirectory() ? taken.m_time : m_time;
                found->m_pParent = target;
                found->m_nDepth = target->m_nDepth + 1;
                found->StoreNames(part, part, TreeBlocks());
                target->m_children.push_back(found);
                made.insert(found);
                mixed.insert(target);
            }
            target = found;
        }
        if (target == nullptr)
            continue;
        // Moves the entries in, folder by folder where both have one.
        std::vector<std::pair<CFileEntry*, CFileEntry*>> stack{{target, &taken}};
        std::vector<CFileEntry*> emptied;  // nodes left behind, deleted once the move is done
        while (!stack.empty()) {
            auto [into, from] = stack.back();
            stack.pop_back();
            CFileEntryChildren incoming;
            incoming.swap(from->m_children);
            for (CFileEntry* entry : incoming) {
                CFileEntry* there = nullptr;
                for (CFileEntry* child : into->m_children)
                    if (child->m_strName == entry->m_strName) {
                        there = child;
                        break;
                    }
                if (!there) {
                    if (!entry->HasOwnPath())
                        entry->SetPath(entry->GetPath());
                    entry->m_pParent = into;
                    SetDepths(entry, into->m_nDepth + 1);
                    into->m_children.push_back(entry);
                    mixed.insert(into);
                } else if (there->m_bDirectory && entry->m_bDirectory) {
                    stack.push_back({there, entry});
                    emptied.push_back(entry);
                } else {
                    if (there->m_bDirectory || entry->m_bDirectory || !SameFile(there->GetPath(), entry->GetPath())) {
                        collisions.push_back(shown(there));
                        collisions.push_back(entry->GetPath());
                    }
                    emptied.push_back(entry);
                }
            }
        }
        for (CFileEntry* entry : emptied)
            delete entry;
        if (taken.m_pTree)
            m_pTree->names.Adopt(taken.m_pTree->names);
    }
    if (!collisions.empty()) {
        g_messageList.AddNames(IDS_SOURCES_COLLIDE, collisions);
        return fail();
    }

    // A folder that took entries from elsewhere: its order and its 8.3
    // names are made again over all of them, as a scan of one folder makes
    // them.
    for (CFileEntry* folder : mixed) {
        CFileEntryArray children(folder->m_children.begin(), folder->m_children.end());
        SortEntries(children);
        std::vector<CString> names;
        std::vector<bool> directories;
        for (size_t k = 0; k < children.size(); ++k) {
            folder->m_children[k] = children[k];
            names.push_back(children[k]->m_strName);
            directories.push_back(children[k]->m_bDirectory);
        }
        const std::vector<CString> alternates = GenerateAlternateNames(names, directories);
        for (size_t k = 0; k < children.size(); ++k) {
            if (alternates[k].empty())
                children[k]->m_strShortName.Share(children[k]->m_strName);
            else
                children[k]->m_strShortName.Assign(alternates[k], TreeBlocks());
        }
        folder->m_children.shrink_to_fit();
    }
    KeepLeftOut(std::move(leftOut));
    KeepUnreadable(std::move(unreadable));
    return CStepOutcome::DONE;
}

CFileEntry* CFileEntry::AddChild(const CFileFindEx& find)
{
    return AddChild(find, TreeBlocks());
}

CFileEntry* CFileEntry::AddChild(const CFileFindEx& find, CTextBlocks* blocks, const SourceDateEpoch* epoch)
{
    CFileEntry* child = new CFileEntry;
    FillFromFind(*child, find);
    const SourceDateEpoch read = epoch ? *epoch : SourceDateEpoch::Read();
    child->m_time = child->m_bDirectory ? read.Or(find.GetCreationTime()) : read.Clamp(find.GetLastWriteTime());
    child->m_pParent = this;
    child->m_nDepth = m_nDepth + 1;
    child->StoreNames(find.GetEntry().strName, AlternateNameOf(find.GetEntry()), blocks);
    const FoundEntry& found = find.GetEntry();
    if (found.bStoredLink) {
        child->m_bSymlink = true;
        child->SetPosix(PosixOf(found), found.strLinkTarget, blocks);
    } else if (g_bKeepAttributes) {
        child->SetPosix(PosixOf(found), std::string_view(), blocks);
    }
    m_children.push_back(child);
    return child;
}

namespace {

// Descriptors of the folders on the way down kept open by the scan, so that
// each folder is opened from its parent's descriptor instead of by a path
// that grows with the depth: those of the deepest SCAN_RECENT_FOLDERS
// levels, and of every level that is a multiple of a stride that doubles
// whenever more than SCAN_MAX_CHECKPOINTS such levels would be open. A
// folder whose descriptor was closed is opened again from the nearest one
// above it that is open, one level at a time. Once the process runs short
// of descriptors, none is kept any more and each folder is looked up by its
// path, as at most one or two descriptors allow.
constexpr size_t SCAN_RECENT_FOLDERS = 16;
constexpr size_t SCAN_MAX_CHECKPOINTS = 32;
constexpr size_t SCAN_FIRST_STRIDE = 64;

// One folder on the way down: its entries, the name its parent lists it
// under, where its path ends in the scan's path, and its descriptor.
struct ScanFrame {
    CFileEntry* pFolder = nullptr;
    CString strName;
    CFileFindEx find;
    BOOL bFound = FALSE;
    int nOutside = -1;  // whether the folder lies out of the scan root (-1: not looked up yet)
    size_t nPathLength = 0;
    int nFd = -1;
};

// The scan of the tree below one folder, depth first in collated order
// with a stack of its own: depth costs heap, never the call stack, and the
// path of the folder being read is one string that grows and shrinks by a
// name, never built again from the root.
class CTreeScan {
public:
    CTreeScan(CFileEntry& root, ScanContext& ctx)
        : m_root(root), m_ctx(ctx), m_pBlocks(root.TreeBlocks()), m_path(root.GetPath())
    {
        m_onChain = [this](const FileIdentity& id) { return IsAncestor(m_ctx, id); };
    }
    ~CTreeScan()
    {
        for (auto& frame : m_frames)
            CloseFd(*frame);
    }
    CTreeScan(const CTreeScan&) = delete;
    CTreeScan& operator=(const CTreeScan&) = delete;

    void Run();

private:
    void Enter(CFileEntry& folder, const CString& name);
    void List(ScanFrame& frame);
    void Leave();
    // The descriptor of the folder at level (opened again when it was
    // closed), or -1.
    int FolderFd(size_t level);
    bool Keeps(size_t level) const
    {
        return m_bKeepFds && (level % m_nStride == 0 || level + SCAN_RECENT_FOLDERS >= m_frames.size());
    }
    // No descriptor is kept from now on.
    void StopKeeping()
    {
        m_bKeepFds = false;
        for (auto& frame : m_frames)
            CloseFd(*frame);
    }
    void KeepOrClose(size_t level);
    void CloseFd(ScanFrame& frame)
    {
        if (frame.nFd >= 0)
            ::close(frame.nFd);
        frame.nFd = -1;
    }

    CFileEntry& m_root;
    ScanContext& m_ctx;
    CTextBlocks* m_pBlocks;
    CString m_path;
    std::function<bool(const FileIdentity&)> m_onChain;
    std::vector<std::unique_ptr<ScanFrame>> m_frames;
    size_t m_nStride = SCAN_FIRST_STRIDE;
    bool m_bKeepFds = true;
};

void CTreeScan::KeepOrClose(size_t level)
{
    if (!Keeps(level))
        CloseFd(*m_frames[level]);
}

int CTreeScan::FolderFd(size_t level)
{
    if (!m_bKeepFds)
        return -1;
    if (m_frames[level]->nFd >= 0)
        return m_frames[level]->nFd;
    size_t open = level;
    while (open > 0 && m_frames[open]->nFd < 0)
        --open;
    if (m_frames[open]->nFd < 0) {
        // None is open above it: the scan root by its path.
        const CString& rootPath = m_path.substr(0, m_frames[0]->nPathLength);
        const CPathAt at(rootPath.empty() ? CString("/") : rootPath);
        if (at.IsValid())
            m_frames[0]->nFd = ::openat(at.Folder(), at.Rest(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_frames[0]->nFd < 0) {
            StopKeeping();
            return -1;
        }
        open = 0;
    }
    for (size_t i = open + 1; i <= level; ++i) {
        m_frames[i]->nFd =
            ::openat(m_frames[i - 1]->nFd, m_frames[i]->strName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        KeepOrClose(i - 1);
        if (m_frames[i]->nFd < 0) {
            // Short of descriptors, or the folder is gone: the path tells.
            StopKeeping();
            return -1;
        }
    }
    return m_frames[level]->nFd;
}

void CTreeScan::List(ScanFrame& frame)
{
    const size_t level = m_frames.size() - 1;
    CFileFindEx& find = frame.find;
    FolderListing listing;
    if (m_ctx.pPrefetch && level <= CFolderPrefetch::PREFETCH_MAX_DEPTH &&
        m_ctx.pPrefetch->Take(m_path, m_ctx.ancestors, &listing)) {
        frame.bFound = find.FindListed(std::move(listing));
    } else {
        const FileIdentity* pExcluded = m_ctx.bExcludeFile ? &m_ctx.excludedFile : nullptr;
        auto listHere = [&] {
            if (!m_bKeepFds) {
                ListFolder(m_path, &m_ctx.ancestors, pExcluded, &listing);
                return;
            }
            if (level == 0) {
                const CPathAt at(m_path.empty() ? CString("/") : m_path);
                if (!at.IsValid()) {
                    // As the lookup of the path by name would fail.
                    ListFolder(m_path, &m_ctx.ancestors, pExcluded, &listing);
                    return;
                }
                ListFolderIn(at.Folder(), at.Rest(), m_path, m_onChain, pExcluded, &listing, &frame.nFd);
                return;
            }
            const int parentFd = FolderFd(level - 1);
            if (parentFd < 0) {
                // The folder above could not be opened again: looked up by
                // its path, as the scan of a shallow tree does.
                ListFolder(m_path, &m_ctx.ancestors, pExcluded, &listing);
                return;
            }
            ListFolderIn(parentFd, frame.strName, m_path, m_onChain, pExcluded, &listing, &frame.nFd);
        };
        listHere();
        frame.bFound = find.FindListed(std::move(listing));
        if (!frame.bFound && IsDescriptorShortage(find.GetError())) {
            // The workers, or the descriptors kept above, may hold the ones
            // it lacked.
            StopKeeping();
            if (m_ctx.pPrefetch)
                m_ctx.pPrefetch->Quiesce();
            listing = FolderListing();
            listHere();
            frame.bFound = find.FindListed(std::move(listing));
        }
    }
    if (!frame.bFound && find.GetError() != 0) {
        m_ctx.nError = find.GetError();
        m_ctx.strErrorPath = find.GetErrorPath();
        return;
    }
    if (!frame.bFound) {
        // The folder the scan starts at must be read; one below it that
        // denies access or went away is left out with a word.
        const int err = find.GetOpenError();
        if (frame.pFolder == m_ctx.pScanRoot) {
            m_ctx.nError = err != 0 ? err : ENOENT;
            m_ctx.strErrorPath = m_path;
            return;
        }
        m_ctx.leftOut.push_back(
            LeftOutEntry{m_path, err == EACCES || err == EPERM ? LEFT_OUT_FOLDER_DENIED : LEFT_OUT_FOLDER_VANISHED});
    }
    if (m_ctx.strExcludedPath.empty())
        m_ctx.strExcludedPath = find.GetExcludedPath();
    for (const LeftOutEntry& left : find.GetLeftOut())
        if (IsAdmitted(m_ctx, m_path, left.strPath.substr(left.strPath.rfind('/') + 1), false))
            m_ctx.leftOut.push_back(left);
}

void CTreeScan::Enter(CFileEntry& folder, const CString& name)
{
    auto frame = std::make_unique<ScanFrame>();
    frame->pFolder = &folder;
    frame->strName = name;
    if (!m_frames.empty()) {
        m_path += '/';
        m_path += name;
    }
    frame->nPathLength = m_path.size();
    m_frames.push_back(std::move(frame));
    const size_t depth = m_frames.size();
    // The level that just left the deepest ones keeps its descriptor only
    // on the stride.
    if (depth > SCAN_RECENT_FOLDERS)
        KeepOrClose(depth - 1 - SCAN_RECENT_FOLDERS);
    if (depth / m_nStride > SCAN_MAX_CHECKPOINTS) {
        m_nStride *= 2;
        for (size_t i = 0; i + SCAN_RECENT_FOLDERS < depth; ++i)
            KeepOrClose(i);
    }
    List(*m_frames.back());
}

void CTreeScan::Leave()
{
    ScanFrame& frame = *m_frames.back();
    // The enumeration delivers a folder's entries sorted by their collated
    // full paths, and all children share one depth, so the children already
    // stand in the order SortEntries gives; sorting them again would only
    // repeat the collation of every path.
    INTERNAL_CHECK_COSTLY(IsInSortedOrder(frame.pFolder->m_children));
    frame.pFolder->m_children.shrink_to_fit();
    CloseFd(frame);
    m_frames.pop_back();
    if (!m_frames.empty()) {
        m_path.resize(m_frames.back()->nPathLength);
        PopAncestor(m_ctx);
    }
}

void CTreeScan::Run()
{
    Enter(m_root, CString());
    while (!m_frames.empty() && m_ctx.nError == 0) {
        ScanFrame& frame = *m_frames.back();
        CFileFindEx& find = frame.find;
        if (!frame.bFound || !find.FindNextFile()) {
            Leave();
            continue;
        }
        if (find.IsDots())
            continue;
        const FoundEntry& found = find.GetEntry();
        FileIdentity id = IdentityOf(found);
        if (!IsAdmitted(m_ctx, m_path, found.strName, found.bDirectory))
            continue;
        // A link back to a folder on the way down would never end (the
        // enumeration leaves those out already; this keeps it certain).
        if (found.bDirectory && IsAncestor(m_ctx, id)) {
            m_ctx.leftOut.push_back(LeftOutEntry{m_path + "/" + found.strName, LEFT_OUT_LINK_LOOP});
            continue;
        }
        // A link to a folder already entered (see ScanContext).
        if (found.bDirectory) {
            const bool first = m_ctx.entered.insert(id).second;
            if (found.bLink && !first) {
                m_ctx.leftOut.push_back(LeftOutEntry{m_path + "/" + found.strName, LEFT_OUT_LINKED_AGAIN});
                continue;
            }
        }
        // A followed link that leads out of the tree is said, unless the
        // folder it lies in is out already (reached through one).
        if (found.bLink && !found.bStoredLink && m_ctx.pLinksLeadingOut) {
            if (frame.nOutside < 0)
                frame.nOutside = LeadsOut(m_ctx, m_path) ? 1 : 0;
            const CString linkPath = m_path + "/" + found.strName;
            if (frame.nOutside == 0 && LeadsOut(m_ctx, linkPath))
                m_ctx.pLinksLeadingOut->push_back(linkPath);
        }
        if (found.bUnreadable) [[unlikely]]
            NoteUnreadable(m_ctx, m_path, found.strName);
        CFileEntry* child = frame.pFolder->AddChild(find, m_pBlocks, &m_ctx.epoch);
        if (child->m_bDirectory) {
            PushAncestor(m_ctx, id);
            Enter(*child, found.strName);
        }
    }
}

void ScanFolders(CFileEntry& root, ScanContext& ctx)
{
    CTreeScan scan(root, ctx);
    scan.Run();
}

}  // namespace

void SetScanWorkers(int workers)
{
    g_nScanWorkers = workers;
}

void SetScanKeepsAttributes(bool keep)
{
    g_bKeepAttributes = keep;
}

// --- Sort -------------------------------------------------------------------

void SortEntries(CFileEntryArray& entries)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    // Lists built from the tree level by level mostly stand in this order
    // already (each folder's children are sorted, and folders mostly order
    // like their parents): checking that takes one comparison per entry,
    // mostly of two children of one folder, whose names order their paths
    // (see NamesCollateLikeTheirPaths).
    const bool byName = NamesCollateLikeTheirPaths();
    auto precedes = [byName](const CFileEntry* a, const CFileEntry* b) {
        if (a->m_nDepth != b->m_nDepth)
            return a->m_nDepth < b->m_nDepth;
        if (byName && a->m_pParent && a->m_pParent == b->m_pParent)
            return CollateEntryNames(a->m_strName, b->m_strName) < 0;
        return CollatePaths(a->GetTreePath(), b->GetTreePath()) < 0;
    };
    if (std::is_sorted(entries.begin(), entries.end(), precedes))
        return;
    // One collation key per entry, made once: comparing keys orders the paths
    // as the collator does, and equal paths by their bytes.
    std::vector<std::string> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = CollationKey(entries[i]->GetTreePath());
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int32_t da = entries[a]->m_nDepth, db = entries[b]->m_nDepth;
        if (da != db)
            return da < db;
        int c = keys[a].compare(keys[b]);
        if (c != 0)
            return c < 0;
        return a < b;
    });
    keys.clear();
    keys.shrink_to_fit();
    CFileEntryArray sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = entries[order[i]];
    entries.swap(sorted);
}

RecordedPosix RecordedPosixOf(const CFileEntry& node, PosixRecord record)
{
    RecordedPosix out;
    const PosixAttributes* posix = node.Posix();
    out.nPermissions = posix ? posix->nMode & POSIX_PERMISSION_MASK : (node.m_bDirectory ? 0555 : 0444);
    if (posix && record == POSIX_RECORD_AS_FOUND) {
        out.nUid = posix->nUid;
        out.nGid = posix->nGid;
    }
    if (record == POSIX_RECORD_RATIONAL) {
        out.nPermissions = (out.nPermissions | 0444) & ~0222u;
        if (node.m_bDirectory)
            out.nPermissions |= 0111;
    }
    return out;
}
