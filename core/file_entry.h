// One node of the source tree: a folder or a file of the source folder, with
// its names in three encodings and the locations the layout planner gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoded_string.h"
#include "core/hierarchy_kind.h"
#include "platform/file_find.h"
#include "platform/framework.h"
#include "platform/result.h"

class CFileEntry;
class SourceDateEpoch;
typedef std::vector<CFileEntry*> CFileEntryArray;

// One source of a tree of several (InitSources).
struct SourceGraft {
    // Where it goes in the image, "/"-separated, "" for the root. A folder
    // source: the folder that holds its contents. A file source: its path
    // in the image (its name the last component), or the folder that
    // holds it under its own name when the path ends in "/".
    CString strImagePath;
    CString strSource;  // the folder or file on disk
};

// A node's children: one pointer in the node, to a single allocation that
// holds the count, the capacity and the entries (none at all for a file or
// an empty folder). Reads like CFileEntryArray; owns nothing but the
// pointers (the node deletes the children).
class CFileEntryChildren {
public:
    CFileEntryChildren() = default;
    ~CFileEntryChildren() { clear(); }
    CFileEntryChildren(const CFileEntryChildren&) = delete;
    CFileEntryChildren& operator=(const CFileEntryChildren&) = delete;

    size_t size() const { return m_pList ? m_pList->nSize : 0; }
    bool empty() const { return size() == 0; }
    CFileEntry** begin() { return m_pList ? Entries(m_pList) : nullptr; }
    CFileEntry** end() { return begin() + size(); }
    CFileEntry* const* begin() const { return m_pList ? Entries(m_pList) : nullptr; }
    CFileEntry* const* end() const { return begin() + size(); }
    CFileEntry*& operator[](size_t i) { return begin()[i]; }
    CFileEntry* operator[](size_t i) const { return begin()[i]; }
    CFileEntry* front() const { return *begin(); }
    CFileEntry* back() const { return end()[-1]; }

    void push_back(CFileEntry* entry);
    // Frees the list (the children themselves are not deleted).
    void clear();
    void shrink_to_fit();
    void swap(CFileEntryChildren& other) { std::swap(m_pList, other.m_pList); }

private:
    // The head of the allocation; nCapacity entries follow it.
    struct List {
        size_t nSize;
        size_t nCapacity;
    };
    static CFileEntry** Entries(List* list) { return reinterpret_cast<CFileEntry**>(list + 1); }
    void Reallocate(size_t capacity);

    List* m_pList = nullptr;
};

// The text for a root that InitRoot refused: IDS_NOT_A_FOLDER when
// something other than a folder lies at path, else IDS_FOLDER_NOT_FOUND.
int RefusedRootText(const CString& path);

// The enumerator of the source scan: CFileFind plus the 8.3 alternate name.
class CFileFindEx : public CFileFind {
public:
    // The found entry's 8.3 alternate name, or its long name when it has none.
    CString GetAlternateName() const;
};

// The POSIX attributes of a source node, kept only for the builds that
// record them (Rock Ridge, stored links), in a side block of the node: the
// tree of a build without them costs nothing more. Times as the scan found
// them, before any clamping.
struct PosixAttributes {
    uint32_t nMode = 0;  // st_mode: type and permission bits
    uint32_t nUid = 0;
    uint32_t nGid = 0;
    bool bBirthKnown = false;
    CTime modifyTime;
    CTime accessTime;
    CTime changeTime;
    CTime birthTime;
    // A stored link's target: bytes as the link holds them (not terminated).
    const char* pLinkTarget = nullptr;
    uint32_t nLinkTargetLength = 0;

    std::string_view LinkTarget() const { return std::string_view(pLinkTarget ? pLinkTarget : "", nLinkTargetLength); }
};

// POSIX type bits of PosixAttributes::nMode (as st_mode, and as Rock Ridge
// and UDF readers expect them).
constexpr uint32_t POSIX_TYPE_MASK = 0170000;
constexpr uint32_t POSIX_TYPE_DIRECTORY = 0040000;
constexpr uint32_t POSIX_TYPE_REGULAR = 0100000;
constexpr uint32_t POSIX_TYPE_LINK = 0120000;
constexpr uint32_t POSIX_PERMISSION_MASK = 07777;

// Which POSIX attributes a build records of its nodes: none (the images of
// the plain kinds), as found (-R), or rational (-r: owner and group 0,
// everything readable, folders searchable, no write bits; a link too, so
// that a 0777 link is recorded 0555).
enum PosixRecord { POSIX_RECORD_NONE, POSIX_RECORD_AS_FOUND, POSIX_RECORD_RATIONAL };

// The permission bits (07777) and owners recorded for a node, alike in
// Rock Ridge and in the UDF File Entries beside it. A node that the scan
// kept no attributes of (a folder made for a graft point) is r-x or r--,
// owned by 0.
struct RecordedPosix {
    uint32_t nPermissions = 0;
    uint32_t nUid = 0;
    uint32_t nGid = 0;
};

class CFileEntry {
public:
    CFileEntry();
    ~CFileEntry();  // deletes all nodes below it first (with a list, at any depth)
    CFileEntry(const CFileEntry&) = delete;
    CFileEntry& operator=(const CFileEntry&) = delete;

    // --- Source tree ---
    // How a scan ends: Done with the tree; Stopped when a stop asked for
    // (IsStopRequested) cut it short, with nothing reported and no children
    // left; Failed with the message added and no children left.
    //
    // Fills the root from the folder at path and scans the tree below it.
    // Fails when the folder cannot be looked up or is not a folder
    // (RefusedRootText; the node is left as it was), or when a folder of the
    // tree could not be read whole (more than a vanished or denied one; Scan
    // fails so too). excludedFile, when not empty, names a file (the image
    // being written) that is left out wherever it appears in the tree.
    CStepOutcome InitRoot(const CString& path, const CString& excludedFile = CString());
    // Fills the root from several sources, each a folder (its contents go
    // to its image path, created as needed) or a file. Folders that two
    // sources put at one place are merged; anything else two sources put
    // at one path is refused (the message names both), as is a source that
    // cannot be looked up. The root's path, names and time are the first
    // source's when it is a folder for the root, else empty and the first
    // source's time.
    CStepOutcome InitSources(const std::vector<SourceGraft>& sources, const CString& excludedFile = CString());
    CStepOutcome Scan(int depth);
    CFileEntry* AddChild(const CFileFindEx& find);
    // The same with the name blocks of the tree (TreeBlocks), for a caller
    // that adds many children, and SOURCE_DATE_EPOCH as it read it (null:
    // read here).
    CFileEntry* AddChild(const CFileFindEx& find, CTextBlocks* blocks, const SourceDateEpoch* epoch = nullptr);
    void DeleteChildren();

    BOOL IsDirectory() const { return m_bDirectory; }
    // A symbolic link kept as a link (its target in Posix()).
    bool IsSymlink() const { return m_bSymlink; }

    // The node's POSIX attributes; null when the scan kept none.
    const PosixAttributes* Posix() const { return m_pPosix; }
    // Sets them (and, for a link, its target), in blocks (those of the
    // node's tree), or with null in an allocation of the node's own (the
    // root's outlive the blocks of its tree, as its names do).
    void SetPosix(const PosixAttributes& attributes, std::string_view linkTarget, CTextBlocks* blocks);
    // The paths of the symbolic links that the scan below this root
    // followed out of the tree (empty when none; only the root keeps them).
    const CStringList& LinksLeadingOut() const;

    // The OSTA CS0 d-string of m_ucs2Name (compression id 16), the node's
    // UDF file identifier: made from the UCS-2 name where it is written,
    // not kept in the node. Its length in bytes (1 + 2 x the UCS-2 length),
    // and the writing of it at dest (returning the same length).
    int GetDNameLength() const { return CDString::EncodeFromUcs2(m_ucs2Name, nullptr); }
    int WriteDName(uint8_t* dest) const { return CDString::EncodeFromUcs2(m_ucs2Name, dest); }

    // The path of the file or folder on disk: the path set for the node
    // (the scan root, or a node a tree of several sources took from another
    // folder), below it the parent's path + "/" + m_strName.
    CString GetPath() const;
    // Sets the path of a node without a parent, or of a node whose file is
    // not its parent's path + "/" + its name.
    void SetPath(const CString& path);
    // True for a node below the root whose path was set (SetPath).
    bool HasOwnPath() const;
    // The node's place in the tree: the root's path, then "/" + the name of
    // each node down to this one. The same as GetPath in a tree of one
    // folder; the order of the tree (SortEntries) follows it.
    CString GetTreePath() const;
    // The blocks of the tree this node belongs to (null for a tree put
    // together by hand).
    CTextBlocks* TreeBlocks();

    // The node's Joliet identifier: m_ucs2Name, unless the planner gave it a
    // shortened one (SetJolietName) for a name too long for Joliet.
    const CUcs2String& GetJolietName() const;
    void SetJolietName(const std::u16string& units);
    bool HasShortenedJolietName() const;

    // Of the root after InitRoot or Scan: every entry the scan left out for
    // a reason other than the user's exclusions (a FIFO, a dangling link, a
    // folder that denies access, ...), in the order of the paths' bytes.
    const std::vector<LeftOutEntry>& GetLeftOut() const;
    // The path under which the last scan met the excluded file of InitRoot
    // (left out of the tree); empty when it did not.
    const CString& GetExcludedPath() const;

    // --- Placement (the layout planner's) ---
    // Where the planner put the node, each place held once. A file's data is
    // one extent, which its ISO 9660 and Joliet records give as a sector and
    // its UDF allocation descriptors as a block of the partition
    // (UdfDataBlock). A folder has a directory extent in each ISO 9660
    // hierarchy, and its UDF identifier stream right after its File Entry
    // (UdfStreamBlock).
    uint32_t DataSector() const { return m_nSectors[0]; }
    void SetDataSector(uint32_t sector) { m_nSectors[0] = sector; }
    uint32_t DirectorySector(IsoHierarchyId hierarchy) const { return m_nSectors[hierarchy == HIERARCHY_JOLIET]; }
    void SetDirectorySector(IsoHierarchyId hierarchy, uint32_t sector)
    {
        m_nSectors[hierarchy == HIERARCHY_JOLIET] = sector;
    }
    // The sector that the node's records of the hierarchy give: a folder's
    // directory extent there, a file's data.
    uint32_t IsoSector(IsoHierarchyId hierarchy) const
    {
        return m_bDirectory ? DirectorySector(hierarchy) : DataSector();
    }
    // A file's data as a block of the partition whose block 0 lies at
    // partitionStart.
    uint32_t UdfDataBlock(uint32_t partitionStart) const { return DataSector() - partitionStart; }
    // A folder's identifier stream, in the blocks its File Entry is
    // numbered in.
    uint32_t UdfStreamBlock() const { return m_nUdfIcbBlock + 1; }
    // Where the node's UDF allocation descriptors begin: a folder's stream,
    // a file's data.
    uint32_t UdfContentBlock(uint32_t partitionStart) const
    {
        return m_bDirectory ? UdfStreamBlock() : UdfDataBlock(partitionStart);
    }

    // Members ordered by size: the tree holds one node per entry. The names
    // of a scanned node are kept in its tree's blocks; the 8.3 name shares
    // the long name's bytes when the two are the same.
    uint32_t m_nUdfIcbBlock = 0;
    uint32_t m_nUniqueId = 0;
    uint64_t m_nIsoSize = 0;
    uint64_t m_nJolietSize = 0;
    uint64_t m_nUdfSize = 0;
    CNameString m_strShortName;
    CNameString m_strName;
    CUcs2String m_ucs2Name;
    CTime m_time;
    CFileEntry* m_pParent = nullptr;
    int32_t m_nDepth = 0;
    uint16_t m_nLinkCount = 1;
    uint16_t m_nDirNumber = 0;
    bool m_bHidden = false;
    bool m_bDirectory = false;
    bool m_bSymlink = false;
    CFileEntryChildren m_children;

private:
    struct TreeData;
    // Sets the three names, kept in blocks (null: allocations of the node's
    // own).
    void StoreNames(const CString& name, const CString& shortName, CTextBlocks* blocks);
    void KeepLeftOut(std::vector<LeftOutEntry>&& leftOut);

    // A file: [0] its data. A folder: its directory extent of each ISO 9660
    // hierarchy ([0] the primary one, [1] Joliet).
    uint32_t m_nSectors[2] = {};
    std::unique_ptr<TreeData> m_pTree;  // a node without a parent: its path and its tree's name blocks
    PosixAttributes* m_pPosix = nullptr;
    bool m_bOwnsPosix = false;  // m_pPosix (and its link target) allocated by the node
};

RecordedPosix RecordedPosixOf(const CFileEntry& node, PosixRecord record);

// Whether the scans from now on keep every node's POSIX attributes (off by
// default: the tree of a build that records none stays as small as it is).
void SetScanKeepsAttributes(bool keep);

// Threads that read folders ahead of the source scan (InitRoot, Scan): -1,
// the default, chooses by the machine's cores; 0 reads every folder on the
// scanning thread. The tree is the same whatever the number.
void SetScanWorkers(int workers);

// Sorts entries: lower depth first, equal depths by collated full path.
void SortEntries(CFileEntryArray& entries);
