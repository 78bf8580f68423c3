// A reader of disc images: ISO 9660 (levels 1 to 3, multi-extent files),
// Joliet, and UDF 1.02 to 2.60 (physical, sparable, virtual and metadata
// partitions). It reads the image as one span of bytes, builds each
// hierarchy it finds as a flat list of nodes, and records every fault a reader can see on the way (tag
// checksums and CRCs, tag locations, extents outside the image, records
// that break the format) as problems instead of failing.
//
// Hostile bytes are expected: every count and extent is checked against the
// image before it is used, each folder is read at most once and no two
// folders read the same bytes, a File Entry named by many identifiers is read
// once and its extents held once, folder streams are walked where they lie
// (never copied), the folders are walked with an explicit stack, and the
// place of a problem is put into words only for the lines that are kept. So
// memory and work stay a small multiple of the bytes the image records.
#pragma once

#include <cstdint>
#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sector_map.h"
#include "platform/framework.h"
#include "platform/text.h"

// The hierarchies an image can hold: the two ISO 9660 ones the planner
// builds (core/sector_map.h, with their numbers), then those only read.
enum ImageHierarchyKind {
    HIER_ISO9660 = HIERARCHY_ISO,
    HIER_JOLIET = HIERARCHY_JOLIET,
    HIER_UDF = 2,
    // The primary volume's records read with their Rock Ridge entries
    // (IEEE P1282 over P1281): long names, POSIX attributes, links, deep
    // folders at their places.
    HIER_ROCK_RIDGE = 3,
};

// The name of a hierarchy in the reader's lines: "ISO 9660", "Joliet", "UDF",
// "Rock Ridge".
const char* HierarchyName(int kind);

// A place of the image in the reader's lines: "sector N".
CString SectorText(uint64_t sector);

// A piece of a file's data: bytes of the image, or zeros (a UDF extent that
// is allocated but not recorded, or not allocated).
struct ImageExtent {
    uint64_t nOffset = 0;  // byte offset in the image (unused for zeros)
    uint64_t nLength = 0;
    bool bZeros = false;
    bool operator==(const ImageExtent& o) const
    {
        return nOffset == o.nOffset && nLength == o.nLength && bZeros == o.bZeros;
    }
};

// A file's data as pieces in order. Copies share one list: the nodes of one
// UDF File Entry that many identifiers name hold its extents once. Append
// joins a piece to the last one when it follows it in the image (or both
// are zeros), however the format cut them. One pointer wide, as every node
// holds one.
class ImageExtentList {
public:
    ImageExtentList() = default;
    ImageExtentList(const ImageExtentList& o) : m_pShared(o.m_pShared) { Hold(); }
    ImageExtentList(ImageExtentList&& o) noexcept : m_pShared(o.m_pShared) { o.m_pShared = nullptr; }
    ImageExtentList& operator=(const ImageExtentList& o)
    {
        ImageExtentList copy(o);
        std::swap(m_pShared, copy.m_pShared);
        return *this;
    }
    ImageExtentList& operator=(ImageExtentList&& o) noexcept
    {
        std::swap(m_pShared, o.m_pShared);
        return *this;
    }
    ~ImageExtentList() { Release(); }

    const ImageExtent* begin() const { return m_pShared ? m_pShared->items.data() : nullptr; }
    const ImageExtent* end() const { return m_pShared ? m_pShared->items.data() + m_pShared->items.size() : nullptr; }
    size_t size() const { return m_pShared ? m_pShared->items.size() : 0; }
    bool empty() const { return size() == 0; }
    const ImageExtent& operator[](size_t i) const { return m_pShared->items[i]; }
    // The same list object (not only equal pieces); null for an empty list.
    const void* Identity() const { return m_pShared; }
    bool operator==(const ImageExtentList& o) const
    {
        return m_pShared == o.m_pShared || std::equal(begin(), end(), o.begin(), o.end());
    }
    void Append(const ImageExtent& piece);

private:
    struct Shared {
        size_t nHolders = 1;  // the reader and its users are one thread
        std::vector<ImageExtent> items;
    };
    void Hold()
    {
        if (m_pShared)
            ++m_pShared->nHolders;
    }
    void Release()
    {
        if (m_pShared && --m_pShared->nHolders == 0)
            delete m_pShared;
        m_pShared = nullptr;
    }
    Shared* m_pShared = nullptr;
};

// A folder's children, by node index, in the order of their records; one
// pointer wide (a file has none).
class ImageChildList {
public:
    ImageChildList() = default;
    ImageChildList(const ImageChildList& o) : m_pList(o.m_pList ? new std::vector<int32_t>(*o.m_pList) : nullptr) {}
    ImageChildList(ImageChildList&&) noexcept = default;
    ImageChildList& operator=(const ImageChildList& o)
    {
        m_pList.reset(o.m_pList ? new std::vector<int32_t>(*o.m_pList) : nullptr);
        return *this;
    }
    ImageChildList& operator=(ImageChildList&&) noexcept = default;

    void push_back(int32_t child)
    {
        if (!m_pList)
            m_pList = std::make_unique<std::vector<int32_t>>();
        m_pList->push_back(child);
    }
    // Room for this many more, so that a large folder's list is never
    // copied as it grows (at most, not at least: pages not used stay free).
    void Reserve(size_t more)
    {
        if (!m_pList)
            m_pList = std::make_unique<std::vector<int32_t>>();
        m_pList->reserve(m_pList->size() + more);
    }
    void clear() { m_pList.reset(); }
    size_t size() const { return m_pList ? m_pList->size() : 0; }
    bool empty() const { return size() == 0; }
    int32_t operator[](size_t i) const { return (*m_pList)[i]; }
    const int32_t* begin() const { return m_pList ? m_pList->data() : nullptr; }
    const int32_t* end() const { return m_pList ? m_pList->data() + m_pList->size() : nullptr; }
    std::reverse_iterator<const int32_t*> rbegin() const { return std::reverse_iterator<const int32_t*>(end()); }
    std::reverse_iterator<const int32_t*> rend() const { return std::reverse_iterator<const int32_t*>(begin()); }

private:
    std::unique_ptr<std::vector<int32_t>> m_pList;
};

// A recorded date: the calendar fields as recorded and the offset from UTC.
struct ImageTime {
    bool bValid = false;
    bool bZone = false;
    int16_t nYear = 0;
    uint8_t nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    int16_t nZoneMinutes = 0;
};

// Seconds since 1970 of a recorded date (its offset from UTC applied).
int64_t EpochSeconds(const ImageTime& t);

// What the Rock Ridge entries of one directory record say (RRIP 4.1).
struct ImageRockRidge {
    bool bPosix = false;  // PX
    uint32_t nMode = 0;   // st_mode: type and permission bits
    uint32_t nLinks = 0;
    uint32_t nUid = 0;
    uint32_t nGid = 0;
    bool bSerial = false;  // PX of RRIP 1.12 (44 bytes)
    uint32_t nSerial = 0;
    ImageTime creation, modify, access, change;  // TF, each bValid when recorded
    bool bName = false;  // NM
    CString strName;     // as recorded (bytes, UTF-8 by convention)
    bool bLink = false;  // SL
    CString strTarget;
    bool bChildLink = false;  // CL: the folder of this name was relocated to...
    uint32_t nChildLink = 0;  // ...the directory extent at this sector
    bool bRelocated = false;  // RE: this folder stands elsewhere (where its CL is)
};

// A node's name: UTF-16 units held in the reader's pool of names, one
// pointer wide (a string of its own would take four times that, and a
// block of the heap for a long name). Empty names hold nothing.
class ImageName {
public:
    ImageName() = default;
    std::u16string_view View() const
    {
        if (m_pUnits == nullptr)
            return {};
        if (m_pUnits[0] < LONG_FLAG)
            return {m_pUnits + 1, m_pUnits[0]};
        return {m_pUnits + 2, (size_t(m_pUnits[0] & ~LONG_FLAG) << 16) | m_pUnits[1]};
    }
    operator std::u16string() const { return std::u16string(View()); }
    size_t size() const { return View().size(); }
    bool empty() const { return m_pUnits == nullptr; }
    bool operator==(const ImageName& o) const { return View() == o.View(); }
    bool operator==(std::u16string_view o) const { return View() == o; }

private:
    friend class ImageNamePool;
    // The length comes first: one unit below LONG_FLAG, else two.
    static constexpr char16_t LONG_FLAG = 0x8000;
    explicit ImageName(const char16_t* units) : m_pUnits(units) {}
    const char16_t* m_pUnits = nullptr;
};

// The names of a reader's nodes, in blocks that never move.
class ImageNamePool {
public:
    ImageNamePool() = default;
    ImageNamePool(const ImageNamePool&) = delete;
    ImageNamePool& operator=(const ImageNamePool&) = delete;

    ImageName Add(std::u16string_view units);
    void clear();

private:
    static constexpr size_t BLOCK = 1 << 16;  // units
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t* m_pFilling = nullptr;  // the block being filled
    size_t m_nUsed = 0;              // units used of it
};

// The fields are ordered, and the flags are bits, so that a node takes
// little: an image of empty files holds a node per 34 bytes of records.
struct ImageNode {
    ImageName name;  // UTF-16 (ISO 9660: each byte as one unit)
    bool bDirectory : 1 = false;
    bool bHidden : 1 = false;
    bool bEmbedded : 1 = false;        // UDF: the data lies inside the File Entry
    bool bDataReadable : 1 = true;     // false when an extent was refused
    bool bSymlink : 1 = false;         // Rock Ridge: see pRock
    bool bSpecial : 1 = false;
    bool bRelocation : 1 = false;      // see nRelocatedFolder
    uint32_t nIdentity = 0;            // UDF: File Entry sector; ISO: first extent
    ImageTime time;
    uint32_t nRecordSector = 0;        // directory record or File Entry sector
    uint32_t nDirSector = 0;           // a folder's first extent sector (path tables)
    int32_t nParent = -1;
    uint64_t nSize = 0;
    ImageExtentList extents;           // a file's data in order, cut to nSize
    ImageChildList children;
    // Rock Ridge: the record's entries (null without; held by the reader's
    // m_rockRidge), and in the Rock Ridge hierarchy a link or a FIFO,
    // socket or device (no data).
    const ImageRockRidge* pRock = nullptr;
    // ISO 9660 of a Rock Ridge image: a relocation's placeholder file (CL)
    // names the relocated folder's node; the relocated folders (RE) and the
    // folder that held only them are the relocation's, not the tree's.
    int32_t nRelocatedFolder = -1;
};
static_assert(sizeof(ImageNode) <= 80, "a node per 34 bytes of records: keep it small");

// The nodes of a hierarchy, in blocks that never move: growing it copies no
// node, so the peak is the nodes themselves, and each costs its own size.
class ImageNodeList {
public:
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    ImageNode& operator[](size_t i) { return m_blocks[i / BLOCK][i % BLOCK]; }
    const ImageNode& operator[](size_t i) const { return m_blocks[i / BLOCK][i % BLOCK]; }
    ImageNode& back() { return (*this)[m_nSize - 1]; }
    void push_back(ImageNode&& node)
    {
        if (m_nSize % BLOCK == 0)
            m_blocks.push_back(std::make_unique<ImageNode[]>(BLOCK));
        (*this)[m_nSize++] = std::move(node);
    }
    void push_back(const ImageNode& node) { push_back(ImageNode(node)); }

    template <class List, class Node>
    class Iterator {
    public:
        Iterator(List* list, size_t i) : m_pList(list), m_nIndex(i) {}
        Node& operator*() const { return (*m_pList)[m_nIndex]; }
        Node* operator->() const { return &(*m_pList)[m_nIndex]; }
        Iterator& operator++()
        {
            ++m_nIndex;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_nIndex != o.m_nIndex; }
        bool operator==(const Iterator& o) const { return m_nIndex == o.m_nIndex; }

    private:
        List* m_pList;
        size_t m_nIndex;
    };
    Iterator<ImageNodeList, ImageNode> begin() { return {this, 0}; }
    Iterator<ImageNodeList, ImageNode> end() { return {this, m_nSize}; }
    Iterator<const ImageNodeList, const ImageNode> begin() const { return {this, 0}; }
    Iterator<const ImageNodeList, const ImageNode> end() const { return {this, m_nSize}; }

private:
    static constexpr size_t BLOCK = 4096;
    std::vector<std::unique_ptr<ImageNode[]>> m_blocks;
    size_t m_nSize = 0;
};

struct ImageHierarchy {
    int nKind = HIER_ISO9660;
    ImageNodeList nodes;  // node 0 is the root
    ImageTime recorded;   // when the volume was recorded (UDF: its primary volume descriptor), when known
};

struct ImageProblem {
    int nHierarchy = -1;  // ImageHierarchyKind, or -1 for the image as a whole
    CString strWhere;     // a path, or "sector N"
    CString strWhat;
    // When not empty, the hierarchies named instead of nHierarchy ("ISO
    // 9660, Joliet, UDF": one file's data that several of them share).
    CString strHierarchies;
};

// One problem as a line: "UDF: /dir/a.txt: what" (no hierarchy prefix for
// the image as a whole).
CString ProblemLine(const ImageProblem& problem);
// A thing not read (CImageReader::m_unsupported) as a line: "UDF: not
// read: what" (the place, when there is one, before "not read").
CString UnsupportedLine(const ImageProblem& unsupported);


// OSTA CS0 d-characters (compression id 8 or 16, then the characters) as
// UTF-16 units. False when the compression id is neither (or the length
// does not fit it).
bool DecodeDString(const uint8_t* bytes, size_t length, std::u16string* units);

class CImageReader;

// What an image that should be of the given kind (FileSystemKind) lacks or
// holds beyond it: one problem for each hierarchy the kind holds that was
// not found (a bridge image whose UDF volume was wiped), and one for each
// found that the kind does not hold.
std::vector<ImageProblem> CheckKind(const CImageReader& reader, int kind);

class CImageReader;

// A link's target: Rock Ridge's SL, or a UDF symbolic link's path
// components (ECMA-167 4/14.16) decoded to UTF-8; "" for other nodes. False
// when the components break the format (*problem says how).
bool LinkTargetOf(const CImageReader& reader, const ImageNode& node, CString* target, CString* problem = nullptr);

class CImageReader {
public:
    // The bytes must stay valid while the reader is used.
    CImageReader(const uint8_t* data, uint64_t size);

    // Reads every hierarchy and runs the checks that need no source folder.
    void Read();

    // A node's path in its hierarchy, "/" for the root, names in UTF-8.
    CString PathOf(const ImageHierarchy& hierarchy, int32_t node) const;
    const ImageHierarchy* Find(int kind) const;

    const uint8_t* m_pData;
    uint64_t m_nSize;
    std::vector<ImageHierarchy> m_hierarchies;  // in the order ISO 9660, Rock Ridge, Joliet, UDF
    std::vector<ImageProblem> m_problems;
    // The nodes' names and Rock Ridge entries (their nodes point into them).
    ImageNamePool m_names;
    std::deque<ImageRockRidge> m_rockRidge;
    // An ER entry names Rock Ridge (SUSP 5.5): its rules hold.
    bool m_bRockRidgeExtension = false;
    // What the reader saw and did not read (a Rock Ridge feature it does not
    // know), each once: said plainly, not faults of the image.
    std::vector<CString> m_notes;
    void Note(const CString& text);

    // What the image uses that this reader does not read (a partition map
    // type, a block size, an allocation form, a feature): neither a fault
    // nor a note, but an outcome of its own. Each is named once (the same
    // hierarchy and text are kept once), and nothing is claimed about what
    // lies behind it: the reader leaves that part unread, and the checks
    // that would need it (the hierarchies a kind holds, the comparison
    // with a source) do not count its absence as a fault. --verify and
    // --list end with status 3 when these are all that was found (faults
    // come first: status 1). Any format reader calls Unsupported where it
    // stops; UnsupportedIn tells whether a hierarchy was left unread.
    std::vector<ImageProblem> m_unsupported;
    void Unsupported(int hierarchy, const CString& where, const CString& what);
    bool UnsupportedIn(int hierarchy) const;

    // Problems of one kind beyond this many are summed up in one line.
    static constexpr size_t MAX_PROBLEMS = 200;

    // --- Used by the format readers (reader/iso_reader.cpp, reader/udf_reader.cpp) ---
    // A structure that is not file data (descriptors, folders, tables), for
    // the check that no file's data lies over one.
    struct MetaExtent {
        uint64_t nOffset;
        uint64_t nLength;
        CString strWhat;
    };
    void Problem(int hierarchy, const CString& where, const CString& what);
    // False, with the problem counted among those not shown, once the lines
    // are full: the caller then spares putting its place into words.
    bool RoomForProblem();
    // A problem whose place is costly to name (a path): where() is called
    // only when the line is kept.
    template <class Where>
    void ProblemAt(int hierarchy, const Where& where, const CString& what)
    {
        if (RoomForProblem())
            Problem(hierarchy, where(), what);
    }
    bool InImage(uint64_t offset, uint64_t length) const { return offset <= m_nSize && length <= m_nSize - offset; }
    void AddMeta(uint64_t offset, uint64_t length, const CString& what) { m_meta.push_back({offset, length, what}); }
    // Takes bytes from the budget of folder bytes (a few times the image):
    // false once it is spent, so that folders sharing sectors cannot make
    // reading quadratic.
    bool TakeFolderBytes(uint64_t bytes);
    // Marks bytes of the image as read as a folder. False when some of them
    // were read as another folder already (of any hierarchy): no two folders
    // share bytes, so the folders of an image read no more than its bytes.
    bool ClaimFolderBytes(uint64_t offset, uint64_t length);

    // Sectors of the ISO 9660 volume descriptors found (0: none).
    uint32_t m_nPrimary = 0;
    uint32_t m_nJoliet = 0;
    bool m_bIsoTerminated = false;
    bool m_bBea = false;
    bool m_bNsr = false;

private:
    void ReadRecognitionArea();
    void CheckIsoDescriptorHead(uint32_t sector, const uint8_t* descriptor);
    void CheckExtentsDisjoint();
    void CheckHierarchiesAgree();

    std::vector<MetaExtent> m_meta;
    size_t m_nDroppedProblems = 0;
    uint64_t m_nFolderBytes = 0;
    std::map<uint64_t, uint64_t> m_folderExtents;  // offset -> end of the bytes read as folders
};
