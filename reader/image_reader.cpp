// The reader's frame: the recognition area (ECMA-119 8, ECMA-167 2/9), the
// order of the format readers, and the checks across hierarchies.
#include "reader/image_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

#include "iso9660/volume_descriptor_fields.h"
#include "core/image_plan.h"
#include "platform/text.h"
#include "reader/format_readers.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace {

// ECMA-119 8.1.1: a volume partition descriptor; the types above it, up
// to the terminator, are reserved.
constexpr uint8_t VD_TYPE_PARTITION = 3;
// Descriptors of the recognition area looked at, at most.
constexpr uint32_t MAX_RECOGNITION_SECTORS = 256;
// Folder bytes read at most, as a multiple of the image (plus a floor).
constexpr uint64_t FOLDER_BUDGET_FACTOR = 4;
constexpr uint64_t FOLDER_BUDGET_FLOOR = 1 << 20;

// ECMA-119 8.1: type, "CD001", version; ECMA-167 2/9.1: structure type 0,
// a five-byte identifier, version 1. The two heads are alike.
static_assert(VD_TYPE == VSD_STRUCTURE_TYPE && VD_STANDARD_IDENTIFIER == VSD_STANDARD_IDENTIFIER &&
              VD_STANDARD_IDENTIFIER_SIZE == VSD_STANDARD_IDENTIFIER_SIZE);

bool HasIdentifier(const uint8_t* p, const char* id)
{
    return std::memcmp(p + VSD_STANDARD_IDENTIFIER, id, VSD_STANDARD_IDENTIFIER_SIZE) == 0;
}

// Joliet's escape sequences: UCS-2 levels 1, 2 and 3.
bool IsJolietEscape(const uint8_t* field)
{
    static const char* const LEVELS[] = {"%/@", "%/C", "%/E"};
    for (const char* level : LEVELS)
        if (std::memcmp(field, level, 3) == 0)
            return true;
    return false;
}

}  // namespace

CString SectorText(uint64_t sector)
{
    return "sector " + std::to_string(sector);
}

const char* HierarchyName(int kind)
{
    switch (kind) {
    case HIER_ISO9660:
        return "ISO 9660";
    case HIER_JOLIET:
        return "Joliet";
    case HIER_ROCK_RIDGE:
        return "Rock Ridge";
    default:
        return "UDF";
    }
}

CString ProblemLine(const ImageProblem& problem)
{
    CString line;
    if (!problem.strHierarchies.empty())
        line = problem.strHierarchies + ": ";
    else if (problem.nHierarchy >= 0)
        line = CString(HierarchyName(problem.nHierarchy)) + ": ";
    if (!problem.strWhere.empty())
        line += EscapeControlCharacters(problem.strWhere) + ": ";
    return line + problem.strWhat;
}

CString UnsupportedLine(const ImageProblem& unsupported)
{
    ImageProblem line = unsupported;
    line.strWhat = "not read: " + unsupported.strWhat;
    return ProblemLine(line);
}

bool DecodeDString(const uint8_t* bytes, size_t length, std::u16string* units)
{
    units->clear();
    if (length == 0)
        return true;
    if (bytes[0] == 8) {
        for (size_t i = 1; i < length; ++i)
            units->push_back(char16_t(bytes[i]));
        return true;
    }
    if (bytes[0] == 16 && (length - 1) % 2 == 0) {
        for (size_t i = 1; i + 1 < length; i += 2)
            units->push_back(char16_t((bytes[i] << 8) | bytes[i + 1]));
        return true;
    }
    return false;
}

ImageName ImageNamePool::Add(std::u16string_view units)
{
    if (units.empty())
        return ImageName();
    const size_t head = units.size() < ImageName::LONG_FLAG ? 1 : 2;
    const size_t need = head + units.size();
    char16_t* at;
    if (need > BLOCK) {
        // A block of its own; the one being filled goes on.
        m_blocks.push_back(std::make_unique<char16_t[]>(need));
        at = m_blocks.back().get();
    } else {
        if (m_pFilling == nullptr || BLOCK - m_nUsed < need) {
            m_blocks.push_back(std::make_unique<char16_t[]>(BLOCK));
            m_pFilling = m_blocks.back().get();
            m_nUsed = 0;
        }
        at = m_pFilling + m_nUsed;
        m_nUsed += need;
    }
    if (head == 1) {
        at[0] = char16_t(units.size());
    } else {
        at[0] = char16_t(ImageName::LONG_FLAG | (units.size() >> 16));
        at[1] = char16_t(units.size() & 0xFFFF);
    }
    std::copy(units.begin(), units.end(), at + head);
    return ImageName(at);
}

void ImageNamePool::clear()
{
    m_blocks.clear();
    m_pFilling = nullptr;
    m_nUsed = 0;
}

void ImageExtentList::Append(const ImageExtent& piece)
{
    if (!m_pShared) {
        m_pShared = new Shared;
    } else if (m_pShared->nHolders > 1) {
        Shared* own = new Shared;  // the other holders keep theirs
        own->items = m_pShared->items;
        Release();
        m_pShared = own;
    }
    std::vector<ImageExtent>& items = m_pShared->items;
    if (!items.empty()) {
        ImageExtent& last = items.back();
        if (last.bZeros == piece.bZeros && (piece.bZeros || last.nOffset + last.nLength == piece.nOffset)) {
            last.nLength += piece.nLength;
            return;
        }
    }
    items.push_back(piece);
}

bool LinkTargetOf(const CImageReader& reader, const ImageNode& node, CString* target, CString* problem)
{
    target->clear();
    if (!node.bSymlink)
        return true;
    if (node.pRock) {
        *target = node.pRock->strTarget;
        return true;
    }
    // The components lie in the data of the UDF File Entry.
    std::string bytes;
    for (const ImageExtent& e : node.extents)
        bytes.append(e.bZeros ? std::string(size_t(e.nLength), '\0')
                              : std::string(reinterpret_cast<const char*>(reader.m_pData + e.nOffset), size_t(e.nLength)));
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        if (at + PC_COMPONENT_IDENTIFIER > bytes.size()) {
            if (problem)
                *problem = "a path component that does not fit its link";
            return false;
        }
        const uint8_t* pc = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        const unsigned length = pc[PC_LENGTH_OF_COMPONENT_IDENTIFIER];
        if (at + PC_COMPONENT_IDENTIFIER + length > bytes.size()) {
            if (problem)
                *problem = "a path component that does not fit its link";
            return false;
        }
        CString text;
        switch (pc[PC_COMPONENT_TYPE]) {
        case 1:  // a root the implementation defines: read as the root
        case PC_TYPE_ROOT:
            *target = "/";
            first = false;
            at += PC_COMPONENT_IDENTIFIER + length;
            continue;
        case PC_TYPE_PARENT: text = ".."; break;
        case PC_TYPE_CURRENT: text = "."; break;
        case PC_TYPE_NAME: {
            std::u16string units;
            if (!DecodeDString(pc + PC_COMPONENT_IDENTIFIER, length, &units)) {
                if (problem)
                    *problem = "a path component whose name is no d-string";
                return false;
            }
            text = Utf16ToUtf8(units);
            break;
        }
        default:
            if (problem)
                *problem = "a path component of type " + std::to_string(pc[PC_COMPONENT_TYPE]);
            return false;
        }
        if (!first && *target != "/")
            *target += "/";
        *target += text;
        first = false;
        at += PC_COMPONENT_IDENTIFIER + length;
    }
    return true;
}

CImageReader::CImageReader(const uint8_t* data, uint64_t size) : m_pData(data), m_nSize(data ? size : 0) {}

void CImageReader::Problem(int hierarchy, const CString& where, const CString& what)
{
    if (!RoomForProblem())
        return;
    m_problems.push_back({hierarchy, where, what, CString()});
}

void CImageReader::Note(const CString& text)
{
    if (std::find(m_notes.begin(), m_notes.end(), text) == m_notes.end())
        m_notes.push_back(text);
}

void CImageReader::Unsupported(int hierarchy, const CString& where, const CString& what)
{
    for (const ImageProblem& known : m_unsupported)
        if (known.nHierarchy == hierarchy && known.strWhat == what)
            return;
    m_unsupported.push_back({hierarchy, where, what, CString()});
}

bool CImageReader::UnsupportedIn(int hierarchy) const
{
    return std::any_of(m_unsupported.begin(), m_unsupported.end(),
                       [hierarchy](const ImageProblem& u) { return u.nHierarchy == hierarchy; });
}

bool CImageReader::RoomForProblem()
{
    if (m_problems.size() < MAX_PROBLEMS)
        return true;
    ++m_nDroppedProblems;
    return false;
}

bool CImageReader::ClaimFolderBytes(uint64_t offset, uint64_t length)
{
    if (length == 0)
        return true;
    const uint64_t end = offset + length;
    // The first extent read that ends after this one begins.
    auto it = m_folderExtents.upper_bound(offset);
    if (it != m_folderExtents.begin() && std::prev(it)->second > offset)
        return false;
    if (it != m_folderExtents.end() && it->first < end)
        return false;
    m_folderExtents.emplace(offset, end);
    return true;
}

bool CImageReader::TakeFolderBytes(uint64_t bytes)
{
    const uint64_t budget = m_nSize * FOLDER_BUDGET_FACTOR + FOLDER_BUDGET_FLOOR;
    if (bytes > budget - m_nFolderBytes)
        return false;
    m_nFolderBytes += bytes;
    return true;
}

std::vector<ImageProblem> CheckKind(const CImageReader& reader, int kind)
{
    static const char* const KIND_NAMES[] = {"joliet", "bridge", "udf", "udf250"};
    if (kind < FS_JOLIET || kind > FS_UDF250)
        return {};
    const bool iso = kind == FS_JOLIET || kind == FS_UDF_BRIDGE, udf = kind != FS_JOLIET;
    std::vector<ImageProblem> problems;
    for (auto [hierarchy, wanted] : {std::pair{HIER_ISO9660, iso}, {HIER_JOLIET, iso}, {HIER_UDF, udf}}) {
        const bool found = reader.Find(hierarchy) != nullptr;
        if (found == wanted || (!found && reader.UnsupportedIn(hierarchy)))
            continue;
        ImageProblem p;
        p.nHierarchy = hierarchy;
        p.strWhat = CString(found ? "an image of the kind " : "not found: an image of the kind ") + KIND_NAMES[kind] +
                    (found ? " holds no such hierarchy" : " holds one");
        problems.push_back(std::move(p));
    }
    return problems;
}

const ImageHierarchy* CImageReader::Find(int kind) const
{
    for (const ImageHierarchy& h : m_hierarchies)
        if (h.nKind == kind)
            return &h;
    return nullptr;
}

CString CImageReader::PathOf(const ImageHierarchy& hierarchy, int32_t node) const
{
    std::vector<const ImageNode*> chain;
    for (int32_t i = node; i > 0 && size_t(i) < hierarchy.nodes.size(); i = hierarchy.nodes[size_t(i)].nParent)
        chain.push_back(&hierarchy.nodes[size_t(i)]);
    if (chain.empty())
        return "/";
    CString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "/" + Utf16ToUtf8((*it)->name);
    return path;
}

void CImageReader::Read()
{
    m_hierarchies.clear();
    m_names.clear();
    m_rockRidge.clear();
    m_bRockRidgeExtension = false;
    m_problems.clear();
    m_notes.clear();
    m_unsupported.clear();
    m_meta.clear();
    m_nDroppedProblems = 0;
    m_nFolderBytes = 0;
    m_folderExtents.clear();

    if (m_nSize % SECTOR != 0)
        Problem(-1, CString(), "the image is not a whole number of 2048-byte sectors (" + std::to_string(m_nSize) +
                                   " bytes): it is truncated or is no disc image");
    ReadRecognitionArea();
    if (m_nPrimary)
        ReadIsoHierarchy(*this, m_nPrimary, false);
    if (m_nJoliet)
        ReadIsoHierarchy(*this, m_nJoliet, true);
    CheckIsoAgainstJoliet(*this);
    ReadUdfVolume(*this);
    MarkStandInsOfRockRidgeLinks(*this);
    if (m_hierarchies.empty() && m_problems.empty() && m_unsupported.empty())
        Problem(-1, CString(), "no ISO 9660, Joliet or UDF volume found");
    CheckExtentsDisjoint();
    CheckHierarchiesAgree();
    if (m_nDroppedProblems)
        m_problems.push_back({-1, CString(), std::to_string(m_nDroppedProblems) + " more problems not shown", CString()});
}

// ECMA-119 8 and ECMA-167 2/9: from sector 16, the ISO 9660 volume
// descriptors up to their terminator, then the extended area (BEA01, NSR02
// or NSR03, TEA01).
void CImageReader::ReadRecognitionArea()
{
    bool bIso = false;
    for (uint32_t sector = FIRST_VOLUME_DESCRIPTOR; sector < FIRST_VOLUME_DESCRIPTOR + MAX_RECOGNITION_SECTORS;
         ++sector) {
        if (!InImage(uint64_t(sector) * SECTOR, SECTOR)) {
            if (sector == FIRST_VOLUME_DESCRIPTOR)
                Problem(-1, CString(), "the image ends before sector 16, where its volume descriptors begin (" +
                                           std::to_string(m_nSize) + " bytes)");
            break;
        }
        const uint8_t* p = m_pData + uint64_t(sector) * SECTOR;
        if (HasIdentifier(p, VD_STANDARD_ID)) {
            bIso = true;
            AddMeta(uint64_t(sector) * SECTOR, SECTOR, "volume descriptor");
            if (m_bIsoTerminated) {
                Problem(-1, SectorText(sector), "ISO 9660 volume descriptor after the set terminator");
                continue;
            }
            if (p[VD_TYPE] == VD_TYPE_PRIMARY && m_nPrimary == 0)
                m_nPrimary = sector;
            else if (p[VD_TYPE] == VD_TYPE_SUPPLEMENTARY && m_nJoliet == 0 && IsJolietEscape(p + VD_ESCAPE_SEQUENCES))
                m_nJoliet = sector;
            else if (p[VD_TYPE] == VD_TYPE_TERMINATOR)
                m_bIsoTerminated = true;
            CheckIsoDescriptorHead(sector, p);
            continue;
        }
        if (HasIdentifier(p, "BEA01")) {
            m_bBea = true;
        } else if (HasIdentifier(p, "NSR02") || HasIdentifier(p, "NSR03")) {
            m_bNsr = true;
        } else if (HasIdentifier(p, "TEA01")) {
            AddMeta(uint64_t(sector) * SECTOR, SECTOR, "volume recognition sequence");
            break;
        } else if (!HasIdentifier(p, "BOOT2") && !HasIdentifier(p, "CDW02")) {
            break;
        }
        AddMeta(uint64_t(sector) * SECTOR, SECTOR, "volume recognition sequence");
    }
    if (bIso && !m_bIsoTerminated)
        Problem(HIER_ISO9660, CString(), "the volume descriptor set has no terminator");
    if (bIso && m_nPrimary == 0)
        Problem(HIER_ISO9660, CString(), "no primary volume descriptor");
}

// ECMA-119 8.3 and 8.5.6: the terminator is its head and zeros; a
// supplementary descriptor that names an escape sequence of Joliet's form
// ("%/" and a level) names one of its three levels.
void CImageReader::CheckIsoDescriptorHead(uint32_t sector, const uint8_t* p)
{
    if (p[VD_TYPE] == VD_TYPE_TERMINATOR) {
        if (p[VD_VERSION] != 1)
            Problem(HIER_ISO9660, SectorText(sector),
                    "the set terminator has version " + std::to_string(p[VD_VERSION]) + " (ECMA-119 8.3.3: 1)");
        for (uint32_t i = VD_VERSION + 1; i < SECTOR; ++i)
            if (p[i] != 0) {
                Problem(HIER_ISO9660, SectorText(sector),
                        "byte " + std::to_string(i) + " of the set terminator is not zero (ECMA-119 8.3.4)");
                break;
            }
    } else if (p[VD_TYPE] == VD_TYPE_PARTITION) {
        Unsupported(-1, SectorText(sector), "a volume partition descriptor (ECMA-119 8.6)");
    } else if (p[VD_TYPE] > VD_TYPE_PARTITION) {
        Problem(HIER_ISO9660, SectorText(sector),
                "volume descriptor type " + std::to_string(p[VD_TYPE]) + " (ECMA-119 8.1.1: reserved)");
    } else if (p[VD_TYPE] == VD_TYPE_SUPPLEMENTARY) {
        const uint8_t* escapes = p + VD_ESCAPE_SEQUENCES;
        if (escapes[0] == '%' && escapes[1] == '/' && !IsJolietEscape(escapes))
            Problem(HIER_JOLIET, SectorText(sector),
                    "the escape sequence %/" + EscapeControlCharacters(CString(1, char(escapes[2]))) +
                        " is none of Joliet's (%/@, %/C, %/E)");
        else if (!IsJolietEscape(escapes))
            Unsupported(-1, SectorText(sector), "a supplementary volume descriptor that is not Joliet");
    }
}

// No two files' data overlap unless they are the same data (a hard link,
// or one file seen by several hierarchies), and no file's data lies over a
// descriptor, folder or table.
void CImageReader::CheckExtentsDisjoint()
{
    struct Piece {
        uint64_t nOffset, nLength;
        int nHierarchy;
        int32_t nNode;
    };
    // Each list of extents once, however many nodes share it.
    std::vector<Piece> pieces;
    std::unordered_set<const void*> lists;
    for (const ImageHierarchy& h : m_hierarchies)
        for (size_t i = 0; i < h.nodes.size(); ++i)
            if (!h.nodes[i].bDirectory && !h.nodes[i].bEmbedded && lists.insert(h.nodes[i].extents.Identity()).second)
                for (const ImageExtent& e : h.nodes[i].extents)
                    if (!e.bZeros && e.nLength > 0)
                        pieces.push_back({e.nOffset, e.nLength, h.nKind, int32_t(i)});
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.nOffset != b.nOffset ? a.nOffset < b.nOffset : a.nLength < b.nLength;
    });
    auto where = [this](const Piece& p) {
        return PathOf(*Find(p.nHierarchy), p.nNode);
    };
    // Sweep: the piece reaching furthest so far.
    size_t reach = SIZE_MAX;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (reach != SIZE_MAX) {
            const Piece& q = pieces[reach];
            const bool same = q.nOffset == p.nOffset && q.nLength == p.nLength;
            if (p.nOffset < q.nOffset + q.nLength && !same && RoomForProblem())
                Problem(p.nHierarchy, where(p),
                        "its data (bytes " + std::to_string(p.nOffset) + " to " +
                            std::to_string(p.nOffset + p.nLength - 1) + ") overlaps the data of " +
                            HierarchyName(q.nHierarchy) + " " + EscapeControlCharacters(where(q)));
        }
        if (reach == SIZE_MAX || p.nOffset + p.nLength > pieces[reach].nOffset + pieces[reach].nLength)
            reach = i;
    }

    std::sort(m_meta.begin(), m_meta.end(),
              [](const MetaExtent& a, const MetaExtent& b) { return a.nOffset < b.nOffset; });
    size_t m = 0;
    for (const Piece& p : pieces) {
        // The structures starting before this piece ends; those ending
        // before it starts are behind every later piece too only when they
        // end before it, so scan from the first that may still reach.
        while (m < m_meta.size() && m_meta[m].nOffset + m_meta[m].nLength <= p.nOffset)
            ++m;
        for (size_t k = m; k < m_meta.size() && m_meta[k].nOffset < p.nOffset + p.nLength; ++k) {
            if (m_meta[k].nOffset + m_meta[k].nLength > p.nOffset) {
                if (RoomForProblem())
                    Problem(p.nHierarchy, where(p),
                            "its data lies over the " + m_meta[k].strWhat + " at sector " +
                                std::to_string(m_meta[k].nOffset / SECTOR));
                break;
            }
        }
    }
}

namespace {

// FNV-1a of a file's bytes, for matching files whose data lie apart.
uint64_t DataHash(const CImageReader& reader, const ImageNode& node)
{
    uint64_t hash = 1469598103934665603ull;
    static const uint8_t zero = 0;
    for (const ImageExtent& e : node.extents) {
        for (uint64_t i = 0; i < e.nLength; ++i) {
            hash ^= e.bZeros ? zero : reader.m_pData[e.nOffset + i];
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

struct FileKey {
    uint64_t nSize;
    ImageExtentList extents;
    bool operator<(const FileKey& o) const
    {
        if (nSize != o.nSize)
            return nSize < o.nSize;
        if (extents.Identity() == o.extents.Identity())
            return false;
        if (extents.size() != o.extents.size())
            return extents.size() < o.extents.size();
        for (size_t i = 0; i < extents.size(); ++i) {
            const ImageExtent& a = extents[i];
            const ImageExtent& b = o.extents[i];
            if (a.nOffset != b.nOffset)
                return a.nOffset < b.nOffset;
            if (a.nLength != b.nLength)
                return a.nLength < b.nLength;
            if (a.bZeros != b.bZeros)
                return a.bZeros < b.bZeros;
        }
        return false;
    }
};

}  // namespace

// In an image of several hierarchies, every hierarchy describes the same
// folders and the same files: as many of each, and every file of one has a
// file of the same data in each other (the same extents, or, where a tool
// placed them apart, the same bytes).
void CImageReader::CheckHierarchiesAgree()
{
    // The Rock Ridge hierarchy stands for the primary volume's records:
    // its relocated folders are back at their places, its links and FIFOs
    // have no data (other hierarchies leave them out, or hold them as links).
    std::vector<const ImageHierarchy*> compared;
    const bool rockRidge = Find(HIER_ROCK_RIDGE) != nullptr;
    for (const ImageHierarchy& h : m_hierarchies)
        if (!(rockRidge && h.nKind == HIER_ISO9660))
            compared.push_back(&h);
    if (compared.size() < 2)
        return;
    const ImageHierarchy& base = *compared[0];
    auto counts = [](const ImageHierarchy& h, size_t* folders, size_t* files) {
        *folders = *files = 0;
        for (const ImageNode& n : h.nodes)
            if (!n.bSymlink && !n.bSpecial)
                ++*(n.bDirectory ? folders : files);
    };
    size_t baseFolders, baseFiles;
    counts(base, &baseFolders, &baseFiles);
    for (size_t k = 1; k < compared.size(); ++k) {
        const ImageHierarchy& other = *compared[k];
        size_t folders, files;
        counts(other, &folders, &files);
        if (folders != baseFolders)
            Problem(other.nKind, CString(),
                    std::to_string(folders) + " folders, " + HierarchyName(base.nKind) + " " +
                        std::to_string(baseFolders));
        if (files != baseFiles)
            Problem(other.nKind, CString(),
                    std::to_string(files) + " files, " + HierarchyName(base.nKind) + " " + std::to_string(baseFiles));

        // Match by extents first.
        std::map<FileKey, std::vector<int32_t>> pool;
        auto isData = [](const ImageNode& n) { return !n.bDirectory && !n.bSymlink && !n.bSpecial; };
        for (size_t i = 0; i < base.nodes.size(); ++i)
            if (isData(base.nodes[i]) && !base.nodes[i].bEmbedded)
                pool[{base.nodes[i].nSize, base.nodes[i].extents}].push_back(int32_t(i));
        std::vector<int32_t> leftOther;
        for (size_t i = 0; i < other.nodes.size(); ++i) {
            const ImageNode& n = other.nodes[i];
            if (!isData(n))
                continue;
            auto it = n.bEmbedded ? pool.end() : pool.find({n.nSize, n.extents});
            if (it != pool.end() && !it->second.empty())
                it->second.pop_back();
            else
                leftOther.push_back(int32_t(i));
        }
        std::vector<int32_t> leftBase;
        for (auto& entry : pool)
            leftBase.insert(leftBase.end(), entry.second.begin(), entry.second.end());
        for (size_t i = 0; i < base.nodes.size(); ++i)
            if (isData(base.nodes[i]) && base.nodes[i].bEmbedded)
                leftBase.push_back(int32_t(i));
        if (leftBase.empty() && leftOther.empty())
            continue;

        // Then by size and bytes, each distinct list of extents hashed once
        // and no more bytes hashed than a few times the image.
        std::map<FileKey, uint64_t> hashes;
        uint64_t budget = m_nSize * FOLDER_BUDGET_FACTOR + FOLDER_BUDGET_FLOOR;
        bool spent = false;
        auto hashOf = [&](const ImageNode& n) -> uint64_t {
            if (!n.bDataReadable)
                return 0;
            auto known = hashes.find({n.nSize, n.extents});
            if (known != hashes.end())
                return known->second;
            if (n.nSize > budget) {
                spent = true;
                return 0;
            }
            budget -= n.nSize;
            const uint64_t hash = DataHash(*this, n);
            hashes.emplace(FileKey{n.nSize, n.extents}, hash);
            return hash;
        };
        std::map<std::pair<uint64_t, uint64_t>, std::vector<int32_t>> byData;
        for (int32_t i : leftBase) {
            const ImageNode& n = base.nodes[size_t(i)];
            byData[{n.nSize, hashOf(n)}].push_back(i);
        }
        for (int32_t i : leftOther) {
            const ImageNode& n = other.nodes[size_t(i)];
            auto it = byData.find({n.nSize, hashOf(n)});
            if (it != byData.end() && !it->second.empty())
                it->second.pop_back();
            else
                ProblemAt(other.nKind, [&] { return PathOf(other, i); },
                          "no file of " + CString(HierarchyName(base.nKind)) + " holds the same data");
        }
        for (auto& entry : byData)
            for (int32_t i : entry.second)
                ProblemAt(base.nKind, [&] { return PathOf(base, i); },
                          "no file of " + CString(HierarchyName(other.nKind)) + " holds the same data");
        if (spent)
            Problem(other.nKind, CString(), "more file data than the image holds would have to be compared");
    }
}

int64_t EpochSeconds(const ImageTime& t)
{
    // Days from the civil date (proleptic Gregorian calendar).
    const int y = t.nYear - (t.nMonth <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (t.nMonth + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + t.nDay - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + t.nHour * 3600 + t.nMinute * 60 + t.nSecond - int64_t(t.bZone ? t.nZoneMinutes : 0) * 60;
}
