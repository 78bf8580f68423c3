// Reading the ISO 9660 and Joliet hierarchies: the volume descriptor's root
// record (ECMA-119 8.4.18), directory extents of directory records (6.8.1,
// 9.1), multi-extent files (6.5.1), and the path tables (6.9, 9.4) checked
// against the folders.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/byte_fields.h"
#include "iso9660/record_fields.h"
#include "iso9660/volume_descriptor_fields.h"
#include "platform/text.h"
#include "reader/format_readers.h"
#include "reader/iso_checks.h"
#include "reader/image_reader.h"

// The recording date of a directory record (ECMA-119 9.1.5).
ImageTime RecordingDate(const uint8_t* p)
{
    ImageTime t;
    if (p[RD_MONTH] == 0 && p[RD_DAY] == 0)
        return t;
    t.bValid = true;
    t.nYear = RD_FIRST_YEAR + p[RD_YEARS_SINCE_1900];
    t.nMonth = p[RD_MONTH];
    t.nDay = p[RD_DAY];
    t.nHour = p[RD_HOUR];
    t.nMinute = p[RD_MINUTE];
    t.nSecond = p[RD_SECOND];
    t.bZone = true;
    t.nZoneMinutes = int8_t(p[RD_GMT_OFFSET]) * 15;
    return t;
}

namespace {


CString SectorText(uint64_t sector)
{
    return "sector " + std::to_string(sector);
}

class CIsoReading {
public:
    CIsoReading(CImageReader& reader, uint32_t descriptor, bool joliet)
        : r(reader), m_nKind(joliet ? HIER_JOLIET : HIER_ISO9660), m_bJoliet(joliet), m_nDescriptor(descriptor)
    {
    }

    void Run();

private:
    // A both-byte-order field whose halves must agree (ECMA-119 7.2.3, 7.3.3).
    // where: the place's text, or a function that gives it.
    template <class Where>
    uint32_t Both32(const uint8_t* p, const Where& where, const char* field)
    {
        const uint32_t le = GetLE32(p);
        if (GetBE32(p + 4) != le)
            r.ProblemAt(m_nKind, Place(where), CString("the two halves of the ") + field + " field disagree");
        return le;
    }
    template <class Where>
    uint16_t Both16(const uint8_t* p, const Where& where, const char* field)
    {
        const uint16_t le = GetLE16(p);
        if (GetBE16(p + 2) != le)
            r.ProblemAt(m_nKind, Place(where), CString("the two halves of the ") + field + " field disagree");
        return le;
    }
    static std::function<CString()> Place(const CString& where)
    {
        return [&where] { return where; };
    }
    template <class F>
    static const F& Place(const F& where)
    {
        return where;
    }

    void ReadFolder(int32_t node, uint32_t location, uint32_t length);
    bool DecodeName(const uint8_t* id, unsigned length, bool directory, std::u16string* name,
                    const std::function<CString()>& where);
    void CheckPathTable(uint32_t location, uint32_t size, bool bigEndian, const char* which);

    // The System Use area of a record (ECMA-119 9.1.13) read as Rock Ridge.
    const ImageRockRidge* RockRidgeOf(const uint8_t* rec, unsigned recLength, bool rootSelf,
                                      const std::function<CString()>& where);

    CImageReader& r;
    int m_nKind;
    bool m_bJoliet;
    bool m_bRockRidge = false;  // the root's "." record opens with SP
    unsigned m_nSuspSkip = 0;
    bool m_bAnyRockRidge = false;
    uint32_t m_nDescriptor;
    uint64_t m_nVolumeBytes = 0;
    ImageHierarchy m_h;
    std::vector<std::pair<int32_t, std::pair<uint32_t, uint32_t>>> m_pending;  // node, extent
    std::set<uint32_t> m_visited;
    // The identifiers of the folders as recorded, for the path tables.
    std::unordered_map<int32_t, CString> m_rawNames;
    uint16_t m_nVolumeSequence = 1;  // 8.4.11: every record's volume
    uint64_t m_nSpaceBytes = 0;      // 8.4.8: the volume space, in bytes

    // Faults that a folder of many records can repeat (a name's form, a
    // name held twice, a date): a few lines of each, and the count of the rest.
    enum Repeated { REP_NAME, REP_TWICE, REP_DATE, REP_RECORD, REP_COUNT };
    size_t m_nRepeated[REP_COUNT] = {};
    static constexpr size_t MAX_REPEATED_LINES = 20;
    template <class Where>
    void Repeat(Repeated what, const Where& where, const CString& text)
    {
        if (m_nRepeated[what]++ < MAX_REPEATED_LINES)
            r.ProblemAt(m_nKind, where, text);
    }
    void SayRepeated();
    void CheckRecord(const uint8_t* rec, const std::function<CString()>& where);
    void CheckDescriptor(const uint8_t* vd, const CString& where);
    void CheckNamesOnce(int32_t folder);
};

// ECMA-119 8.4 and 8.5 (and Joliet for its descriptor): the fields that
// say how to read the rest.
void CIsoReading::CheckDescriptor(const uint8_t* vd, const CString& where)
{
    if (vd[VD_VERSION] != 1)
        r.Problem(m_nKind, where, "volume descriptor version " + std::to_string(vd[VD_VERSION]) + " (ECMA-119 8.4.3: 1)");
    if (vd[VD_FILE_STRUCTURE_VERSION] != 1)
        r.Problem(m_nKind, where,
                  "file structure version " + std::to_string(vd[VD_FILE_STRUCTURE_VERSION]) + " (ECMA-119 8.4.30: 1)");
    const uint16_t setSize = Both16(vd + VD_VOLUME_SET_SIZE, where, "Volume Set Size");
    m_nVolumeSequence = Both16(vd + VD_VOLUME_SEQUENCE_NUMBER, where, "Volume Sequence Number");
    if (setSize == 0 || m_nVolumeSequence == 0 || m_nVolumeSequence > setSize)
        r.Problem(m_nKind, where,
                  "volume " + std::to_string(m_nVolumeSequence) + " of a volume set of " + std::to_string(setSize) +
                      " (ECMA-119 8.4.10, 8.4.11)");
    else if (setSize > 1)
        r.Unsupported(m_nKind, where,
                      "a volume set of " + std::to_string(setSize) + " volumes (only the records of this one are read)");
    const uint8_t* root = vd + VD_ROOT_DIRECTORY_RECORD;
    if (root[DR_LENGTH] != DR_DOT_RECORD_SIZE || root[DR_FILE_IDENTIFIER_LENGTH] != 1 ||
        root[DR_FILE_IDENTIFIER] != DR_SELF_IDENTIFIER || (root[DR_FILE_FLAGS] & DR_FLAG_DIRECTORY) == 0)
        r.Problem(m_nKind, where, "the root directory record is not a 34-byte folder record of identifier \\x00");
    const CString rootDate = CheckRecordingDate(root + DR_RECORDING_DATE);
    if (!rootDate.empty())
        r.Problem(m_nKind, where, "the root directory record: " + rootDate);
    static const std::pair<int, const char*> DATES[] = {{VD_CREATION_DATE, "Volume Creation Date"},
                                                        {VD_MODIFICATION_DATE, "Volume Modification Date"},
                                                        {VD_EXPIRATION_DATE, "Volume Expiration Date"},
                                                        {VD_EFFECTIVE_DATE, "Volume Effective Date"}};
    for (const auto& [offset, name] : DATES) {
        const CString wrong = CheckVolumeDate(vd + offset);
        if (!wrong.empty())
            r.Problem(m_nKind, where, CString(name) + ": " + wrong);
    }
    if (m_bJoliet) {
        // Joliet: one escape sequence, the rest of the field zeros, and the
        // Volume Flags (8.5.3) saying the sequences are registered ones.
        const uint8_t* escapes = vd + VD_ESCAPE_SEQUENCES;
        for (int i = 3; i < 32; ++i)
            if (escapes[i] != 0) {
                r.Problem(m_nKind, where, "bytes after the Joliet escape sequence in the Escape Sequences field");
                break;
            }
        if (vd[VD_VOLUME_FLAGS] & 1)
            r.Problem(m_nKind, where, "the Volume Flags say the escape sequences are not registered (ECMA-119 8.5.3)");
        std::u16string label;
        for (int i = 0; i + 1 < VD_SHORT_TEXT_WIDTH; i += 2)
            label.push_back(char16_t((vd[VD_VOLUME_IDENTIFIER + i] << 8) | vd[VD_VOLUME_IDENTIFIER + i + 1]));
        if (HasUnpairedSurrogate(label))
            r.Problem(m_nKind, where, "the Volume Identifier holds a surrogate that has no pair");
    }
}

// ECMA-119 9.1: the fields of a record that the reading does not use.
void CIsoReading::CheckRecord(const uint8_t* rec, const std::function<CString()>& where)
{
    const uint8_t flags = rec[DR_FILE_FLAGS];
    if (flags & DR_FLAG_RESERVED)
        Repeat(REP_RECORD, where, "File Flags " + std::to_string(flags) + " with reserved bits set (ECMA-119 9.1.6)");
    if ((flags & (DR_FLAG_RECORD | DR_FLAG_PROTECTION)) && rec[DR_EXTENDED_ATTRIBUTE_LENGTH] == 0)
        Repeat(REP_RECORD, where, "File Flags that ask for an extended attribute record the record has not");
    if (rec[DR_FILE_UNIT_SIZE] != 0 || rec[DR_INTERLEAVE_GAP_SIZE] != 0)
        r.Unsupported(m_nKind, where(), "interleaved files (File Unit Size " + std::to_string(rec[DR_FILE_UNIT_SIZE]) +
                                            ", Interleave Gap Size " + std::to_string(rec[DR_INTERLEAVE_GAP_SIZE]) +
                                            ")");
    const uint16_t volume = Both16(rec + DR_VOLUME_SEQUENCE_NUMBER, where, "Volume Sequence Number");
    if (volume != m_nVolumeSequence)
        Repeat(REP_RECORD, where,
               "Volume Sequence Number " + std::to_string(volume) + ", the volume's is " +
                   std::to_string(m_nVolumeSequence));
    const unsigned idLength = rec[DR_FILE_IDENTIFIER_LENGTH];
    if (idLength % 2 == 0 && unsigned(DR_HEAD_SIZE) + idLength < rec[DR_LENGTH] &&
        rec[DR_FILE_IDENTIFIER + idLength] != 0)
        Repeat(REP_RECORD, where, "the Padding Field after the identifier is not zero (ECMA-119 9.1.12)");
    const CString date = CheckRecordingDate(rec + DR_RECORDING_DATE);
    if (!date.empty())
        Repeat(REP_DATE, where, date);
}

void CIsoReading::SayRepeated()
{
    static const char* const WHAT[] = {"identifiers of a wrong form", "names held twice in one folder",
                                       "recording dates of a wrong form", "records of a wrong field"};
    for (int k = 0; k < REP_COUNT; ++k)
        if (m_nRepeated[k] > MAX_REPEATED_LINES)
            r.Problem(m_nKind, CString(),
                      std::to_string(m_nRepeated[k] - MAX_REPEATED_LINES) + " more " + WHAT[k] + " not shown");
}

// No two entries of a folder have one name (ECMA-119 7.5, 7.6; Joliet
// compares its UCS-2 names as they are). Sorting the children's indexes
// costs four bytes a child.
void CIsoReading::CheckNamesOnce(int32_t folder)
{
    const ImageChildList& children = m_h.nodes[size_t(folder)].children;
    if (children.size() < 2)
        return;
    std::vector<int32_t> order(children.begin(), children.end());
    auto name = [this](int32_t i) { return m_h.nodes[size_t(i)].name.View(); };
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return name(a) != name(b) ? name(a) < name(b) : a < b;
    });
    for (size_t i = 1; i < order.size(); ++i)
        if (name(order[i]) == name(order[i - 1]))
            Repeat(REP_TWICE, [&] { return r.PathOf(m_h, order[i]); }, "a second entry of this name in its folder");
}

void CIsoReading::Run()
{
    const uint8_t* vd = r.m_pData + uint64_t(m_nDescriptor) * SECTOR;
    const CString where = SectorText(m_nDescriptor);
    const uint16_t blockSize = Both16(vd + VD_LOGICAL_BLOCK_SIZE, where, "Logical Block Size");
    if (blockSize != SECTOR) {
        r.Unsupported(m_nKind, where, "logical block size " + std::to_string(blockSize) + " (only 2048 is read)");
        return;
    }
    CheckDescriptor(vd, where);
    const uint32_t spaceSize = Both32(vd + VD_VOLUME_SPACE_SIZE, where, "Volume Space Size");
    m_nVolumeBytes = uint64_t(spaceSize) * SECTOR;
    if (m_nVolumeBytes > r.m_nSize)
        r.Problem(m_nKind, CString(),
                  "the image is truncated: the volume has " + std::to_string(spaceSize) + " sectors, the file " +
                      std::to_string(r.m_nSize / SECTOR));
    // Extents are bounded by the image; those beyond a volume space that
    // claims less are faults of their own.
    m_nSpaceBytes = std::min<uint64_t>(m_nVolumeBytes, r.m_nSize);
    m_nVolumeBytes = r.m_nSize;

    const uint8_t* root = vd + VD_ROOT_DIRECTORY_RECORD;
    ImageNode rootNode;
    rootNode.bDirectory = true;
    rootNode.time = RecordingDate(root + DR_RECORDING_DATE);
    rootNode.nRecordSector = m_nDescriptor;
    const uint32_t rootLocation = Both32(root + DR_LOCATION_OF_EXTENT, where, "root Location of Extent");
    const uint32_t rootLength = Both32(root + DR_DATA_LENGTH, where, "root Data Length");
    rootNode.nDirSector = rootLocation;
    rootNode.nSize = rootLength;
    m_h.nKind = m_nKind;
    // SUSP: the root's "." record, the first of its extent, opens with SP.
    const uint64_t rootStart = uint64_t(rootLocation) * SECTOR;
    if (!m_bJoliet && r.InImage(rootStart, SECTOR)) {
        const uint8_t* self = r.m_pData + rootStart;
        const unsigned selfLength = self[DR_LENGTH];
        const unsigned suStart = DR_HEAD_SIZE + 1;  // after the identifier \x00 (odd: no padding)
        if (selfLength > suStart && FindSuspIndicator(self + suStart, selfLength - suStart, &m_nSuspSkip)) {
            m_bRockRidge = true;
            rootNode.pRock = RockRidgeOf(self, selfLength, true, [] { return CString("/"); });
        }
    }
    m_h.nodes.push_back(rootNode);
    m_pending.push_back({0, {rootLocation, rootLength}});
    m_visited.insert(rootLocation);
    // Depth first, children in record order; the stack holds what is left.
    while (!m_pending.empty()) {
        auto item = m_pending.back();
        m_pending.pop_back();
        ReadFolder(item.first, item.second.first, item.second.second);
        CheckNamesOnce(item.first);
    }

    const uint32_t tableSize = Both32(vd + VD_PATH_TABLE_SIZE, where, "Path Table Size");
    CheckPathTable(GetLE32(vd + VD_TYPE_L_PATH_TABLE), tableSize, false, "L");
    CheckPathTable(GetBE32(vd + VD_TYPE_M_PATH_TABLE), tableSize, true, "M");
    // The optional copies must hold the same bytes.
    const uint32_t optL = GetLE32(vd + VD_OPT_TYPE_L_PATH_TABLE);
    const uint32_t optM = GetBE32(vd + VD_OPT_TYPE_M_PATH_TABLE);
    for (auto [copy, main, which] : {std::tuple{optL, GetLE32(vd + VD_TYPE_L_PATH_TABLE), "L"},
                                     std::tuple{optM, GetBE32(vd + VD_TYPE_M_PATH_TABLE), "M"}}) {
        if (copy == 0)
            continue;
        const uint64_t a = uint64_t(copy) * SECTOR, b = uint64_t(main) * SECTOR;
        if (!r.InImage(a, tableSize) || !r.InImage(b, tableSize) ||
            std::memcmp(r.m_pData + a, r.m_pData + b, tableSize) != 0)
            r.Problem(m_nKind, SectorText(copy), CString("the optional type ") + which +
                                                     " path table differs from the type " + which + " path table");
    }
    SayRepeated();
    if (m_bAnyRockRidge) {
        r.m_hierarchies.push_back(std::move(m_h));
        BuildRockRidgeHierarchy(r, r.m_hierarchies.back());
        return;
    }
    r.m_hierarchies.push_back(std::move(m_h));
}

const ImageRockRidge* CIsoReading::RockRidgeOf(const uint8_t* rec, unsigned recLength, bool rootSelf,
                                              const std::function<CString()>& where)
{
    const unsigned idLength = rec[DR_FILE_IDENTIFIER_LENGTH];
    // The padding byte follows an identifier of even length.
    unsigned start = DR_HEAD_SIZE + idLength + (idLength % 2 == 0 ? 1 : 0);
    if (!rootSelf)
        start += m_nSuspSkip;
    if (start >= recLength)
        return nullptr;
    ImageRockRidge rock;
    ReadSystemUse(r, rec + start, recLength - start, where, &rock);
    if (!rock.bPosix && !rock.bName && !rock.bLink && !rock.bChildLink && !rock.bRelocated && !rock.modify.bValid)
        return nullptr;
    m_bAnyRockRidge = true;
    r.m_rockRidge.push_back(std::move(rock));
    return &r.m_rockRidge.back();
}

bool CIsoReading::DecodeName(const uint8_t* id, unsigned length, bool directory, std::u16string* name,
                             const std::function<CString()>& where)
{
    std::u16string units;
    if (m_bJoliet) {
        if (length % 2 != 0) {
            r.ProblemAt(m_nKind, where, "a Joliet identifier of odd length " + std::to_string(length));
            --length;
        }
        for (unsigned i = 0; i + 1 < length; i += 2)
            units.push_back(char16_t((id[i] << 8) | id[i + 1]));
    } else {
        for (unsigned i = 0; i < length; ++i)
            units.push_back(char16_t(id[i]));
    }
    // A file's version number (";1") and, in ISO 9660, the dot of a name
    // without extension are not part of the name.
    if (!directory) {
        const size_t semicolon = VersionSeparator(units);
        if (semicolon != std::u16string::npos)
            units.erase(semicolon);
        if (!m_bJoliet && !units.empty() && units.back() == u'.')
            units.pop_back();
    }
    *name = std::move(units);
    if (name->empty()) {
        r.ProblemAt(m_nKind, where, "an empty file identifier");
        return false;
    }
    return true;
}

void CIsoReading::ReadFolder(int32_t node, uint32_t location, uint32_t length)
{
    // Places are put into words only for the lines kept: a path costs its
    // depth, and a folder can hold as many records as its bytes allow.
    auto folderPath = [this, node] { return r.PathOf(m_h, node); };
    const uint64_t start = uint64_t(location) * SECTOR;
    if (!r.InImage(start, length) || start + length > m_nVolumeBytes) {
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent (sector " + std::to_string(location) + ", " + std::to_string(length) +
                        " bytes) lies outside the image");
        return;
    }
    if (!r.ClaimFolderBytes(start, length)) {
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent (sector " + std::to_string(location) + ", " + std::to_string(length) +
                        " bytes) overlaps a folder read before; it is not read");
        return;
    }
    if (!r.TakeFolderBytes(length)) {
        r.ProblemAt(m_nKind, folderPath, "more folder bytes than the image can hold; the rest is not read");
        return;
    }
    r.AddMeta(start, length, CString(HierarchyName(m_nKind)) + " directory extent");
    if (length % SECTOR != 0)
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent holds " + std::to_string(length) + " bytes, not whole sectors");
    if (start + length > m_nSpaceBytes)
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent (sector " + std::to_string(location) + ") lies beyond the volume space of " +
                        std::to_string(m_nSpaceBytes / SECTOR) + " sectors");
    // As many children as records of the shortest length fit.
    m_h.nodes[size_t(node)].children.Reserve(length / (DR_HEAD_SIZE + 1));
    const uint8_t* extent = r.m_pData + start;
    const int32_t depth = m_h.nodes[size_t(node)].nDepth;
    unsigned index = 0;
    int32_t previous = -1;        // the last child, for multi-extent sections
    bool previousMulti = false;   // it had the multi-extent flag
    uint64_t offset = 0;
    while (offset < length) {
        const uint64_t sectorEnd = std::min<uint64_t>((offset / SECTOR + 1) * SECTOR, length);
        const uint8_t* rec = extent + offset;
        const unsigned recLength = rec[DR_LENGTH];
        if (recLength == 0) {  // the rest of the sector is unused, and zeros (ECMA-119 6.8.1.1)
            for (uint64_t i = offset; i < sectorEnd; ++i)
                if (extent[i] != 0) {
                    Repeat(REP_RECORD, folderPath,
                           "byte " + std::to_string(i % SECTOR) + " of sector " +
                               std::to_string(location + i / SECTOR) + " after its last record is not zero");
                    break;
                }
            offset = sectorEnd;
            continue;
        }
        const uint64_t recOffset = offset;
        auto recWhere = [&, recOffset] {
            return r.PathOf(m_h, node) + " (record at byte " + std::to_string(recOffset) + " of sector " +
                   std::to_string(location) + ")";
        };
        if (recLength < unsigned(DR_HEAD_SIZE) + 1 || offset + recLength > sectorEnd ||
            unsigned(DR_HEAD_SIZE + rec[DR_FILE_IDENTIFIER_LENGTH]) > recLength) {
            r.ProblemAt(m_nKind, recWhere,
                        "a directory record of length " + std::to_string(recLength) +
                            (offset + recLength > sectorEnd ? " crosses the end of its sector"
                                                            : " that does not hold its identifier"));
            offset = sectorEnd;
            continue;
        }
        offset += recLength;
        const uint32_t extLocation = GetLE32(rec + DR_LOCATION_OF_EXTENT);
        const uint32_t extLength = GetLE32(rec + DR_DATA_LENGTH);
        const uint8_t flags = rec[DR_FILE_FLAGS];
        const unsigned idLength = rec[DR_FILE_IDENTIFIER_LENGTH];
        const uint8_t* id = rec + DR_FILE_IDENTIFIER;
        CheckRecord(rec, recWhere);
        if (index++ < 2) {
            const uint8_t expect = index == 1 ? DR_SELF_IDENTIFIER : DR_PARENT_IDENTIFIER;
            if (idLength != 1 || id[0] != expect) {
                r.ProblemAt(m_nKind, recWhere,
                            index == 1 ? "the first record is not the folder's own (\\x00)"
                                       : "the second record is not the parent's (\\x01)");
                continue;
            }
            Both32(rec + DR_LOCATION_OF_EXTENT, recWhere, "Location of Extent");
            Both32(rec + DR_DATA_LENGTH, recWhere, "Data Length");
            const ImageNode& self = m_h.nodes[size_t(node)];
            const uint32_t want = index == 1 ? location
                                             : m_h.nodes[size_t(self.nParent >= 0 ? self.nParent : 0)].nDirSector;
            // Some writers record a Joliet folder's parent record as a copy
            // of its own; readers take ".." from the path, so it is let pass.
            const bool copyOfOwn = index == 2 && m_bJoliet && extLocation == location;
            if (extLocation != want && !copyOfOwn)
                r.ProblemAt(m_nKind, recWhere,
                            CString(index == 1 ? "the folder's own record" : "the parent record") +
                                " points to sector " + std::to_string(extLocation) + ", not " + std::to_string(want));
            const uint64_t wantLength =
                index == 1 || copyOfOwn ? length : m_h.nodes[size_t(self.nParent >= 0 ? self.nParent : 0)].nSize;
            if (extLocation == want && extLength != wantLength)
                r.ProblemAt(m_nKind, recWhere,
                            CString(index == 1 ? "the folder's own record" : "the parent record") + " gives " +
                                std::to_string(extLength) + " bytes, the folder has " + std::to_string(wantLength));
            if ((flags & DR_FLAG_DIRECTORY) == 0)
                r.ProblemAt(m_nKind, recWhere,
                            CString(index == 1 ? "the folder's own record" : "the parent record") +
                                " is not flagged as a directory");
            continue;
        }
        const bool directory = (flags & DR_FLAG_DIRECTORY) != 0;
        ImageNode child;
        std::u16string childName;
        if (!DecodeName(id, idLength, directory, &childName, recWhere))
            continue;
        if (directory && (flags & DR_FLAG_MULTI_EXTENT))
            r.ProblemAt(m_nKind, recWhere, "a folder's record with the multi-extent flag (ECMA-119 6.5.1)");
        const unsigned earBlocks = rec[DR_EXTENDED_ATTRIBUTE_LENGTH];
        const int32_t index32 = int32_t(m_h.nodes.size());
        // The child's path, before and after it joins the hierarchy.
        auto childPath = [&] {
            return (node == 0 ? CString() : r.PathOf(m_h, node)) + "/" + Utf16ToUtf8(childName);
        };
        auto childWhere = [&, recOffset] {
            return childPath() + " (record at byte " + std::to_string(recOffset) + " of sector " +
                   std::to_string(location) + ")";
        };
        Both32(rec + DR_LOCATION_OF_EXTENT, childWhere, "Location of Extent");
        Both32(rec + DR_DATA_LENGTH, childWhere, "Data Length");
        // An extended attribute record takes the first blocks of the extent;
        // the data follow it (ECMA-119 6.5.1, 9.5). Its fields are not read.
        const uint64_t dataStart = (uint64_t(extLocation) + (directory ? 0 : earBlocks)) * SECTOR;
        if (earBlocks != 0) {
            r.Unsupported(m_nKind, CString(), "extended attribute records (ECMA-119 9.5): their owners, permissions "
                                              "and dates (the data after them are read)");
            if (directory) {
                r.Unsupported(m_nKind, childPath(), "a folder with an extended attribute record: not read");
                continue;
            }
            if (r.InImage(uint64_t(extLocation) * SECTOR, uint64_t(earBlocks) * SECTOR))
                r.AddMeta(uint64_t(extLocation) * SECTOR, uint64_t(earBlocks) * SECTOR,
                          CString(HierarchyName(m_nKind)) + " extended attribute record");
        }
        if (flags & DR_FLAG_ASSOCIATED) {
            r.Unsupported(m_nKind, CString(), "associated files (ECMA-119 9.1.6)");
            continue;
        }
        if (!directory && extLength > 0 && dataStart + extLength > m_nSpaceBytes && dataStart < m_nVolumeBytes)
            r.ProblemAt(m_nKind, childPath,
                        "its data (sector " + std::to_string(dataStart / SECTOR) + ") lie beyond the volume space of " +
                            std::to_string(m_nSpaceBytes / SECTOR) + " sectors");
        // A further section of the file before it (ECMA-119 6.5.1).
        if (previousMulti && previous >= 0 && !directory && m_h.nodes[size_t(previous)].name == childName) {
            ImageNode& file = m_h.nodes[size_t(previous)];
            file.nSize += extLength;
            if (extLength > 0) {
                if (!r.InImage(dataStart, extLength)) {
                    r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, previous); },
                                "a section of its data (sector " + std::to_string(extLocation) +
                                    ") lies outside the image");
                    file.bDataReadable = false;
                } else {
                    file.extents.Append({dataStart, extLength, false});
                }
            }
            previousMulti = (flags & DR_FLAG_MULTI_EXTENT) != 0;
            continue;
        }
        if (previousMulti)
            r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, previous); },
                        "its last record carries the multi-extent flag");
        if (m_bRockRidge)
            child.pRock = RockRidgeOf(rec, recLength, false, childPath);
        // The placeholder of a relocated folder (Rock Ridge CL) is a file
        // record that writers give the folder's identifier, without version.
        const bool placeholder = child.pRock && child.pRock->bChildLink;
        if ((!m_bJoliet || idLength % 2 == 0) && !placeholder) {
            const CString wrong = m_bJoliet ? CheckJolietIdentifier(id, idLength, directory)
                                            : CheckIsoIdentifier(id, idLength, directory);
            if (!wrong.empty())
                Repeat(REP_NAME, recWhere, wrong);
        }
        child.name = r.m_names.Add(childName);
        child.bDirectory = directory;
        child.bHidden = (flags & DR_FLAG_EXISTENCE) != 0;
        child.time = RecordingDate(rec + DR_RECORDING_DATE);
        child.nSize = extLength;
        child.nIdentity = extLocation;
        child.nRecordSector = uint32_t(location + (offset - recLength) / SECTOR);
        child.nParent = node;
        child.nDepth = depth + 1;
        const bool readable = !directory && extLength > 0 && r.InImage(dataStart, extLength);
        if (readable)
            child.extents.Append({dataStart, extLength, false});
        else if (!directory && extLength > 0)
            child.bDataReadable = false;
        m_h.nodes.push_back(std::move(child));
        m_h.nodes[size_t(node)].children.push_back(index32);
        previous = index32;
        previousMulti = !directory && (flags & DR_FLAG_MULTI_EXTENT) != 0;
        if (directory) {
            m_h.nodes[size_t(index32)].nDirSector = extLocation;
            m_rawNames.emplace(index32, CString(reinterpret_cast<const char*>(id), idLength));
            // Any depth is read (ECMA-119 allows 8 levels, writers make more):
            // each folder once, its path put into words only for a problem.
            if (!m_visited.insert(extLocation).second) {
                r.ProblemAt(m_nKind, childPath,
                            "its directory extent (sector " + std::to_string(extLocation) +
                                ") belongs to another folder as well");
            } else {
                m_pending.push_back({index32, {extLocation, extLength}});
            }
        } else if (extLength > 0 && !readable) {
            r.ProblemAt(m_nKind, childPath,
                        "its data (sector " + std::to_string(extLocation) + ", " + std::to_string(extLength) +
                            " bytes) lies outside the image");
        }
    }
    if (previousMulti)
        r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, previous); }, "its last record carries the multi-extent flag");
}

// A path table (ECMA-119 6.9) holds one record per folder: its identifier,
// its extent and its parent's number. Every record must name a folder of the
// hierarchy with that identifier under that parent, and every folder must
// have one record.
void CIsoReading::CheckPathTable(uint32_t location, uint32_t size, bool bigEndian, const char* which)
{
    const CString where = CString("type ") + which + " path table (sector " + std::to_string(location) + ")";
    const uint64_t start = uint64_t(location) * SECTOR;
    if (!r.InImage(start, size)) {
        r.Problem(m_nKind, where, "lies outside the image");
        return;
    }
    r.AddMeta(start, size, CString(HierarchyName(m_nKind)) + " path table");
    std::map<uint32_t, int32_t> folderAt;  // extent sector -> node
    size_t folders = 0;
    for (size_t i = 0; i < m_h.nodes.size(); ++i)
        if (m_h.nodes[i].bDirectory) {
            folderAt.emplace(m_h.nodes[i].nDirSector, int32_t(i));
            ++folders;
        }
    const uint8_t* table = r.m_pData + start;
    std::vector<uint32_t> recordSector;  // by directory number - 1
    std::set<int32_t> seen;
    uint64_t offset = 0;
    // ECMA-119 6.9.1: by level, then parent number, then identifier. The
    // identifiers' order is the one of the folders' records in their
    // parent (a writer that orders by a collation orders both alike).
    uint16_t previousParent = 0;
    int32_t previousFolder = -1;
    std::unordered_map<int32_t, uint32_t> rank;  // folder -> place among its parent's folders
    for (size_t i = 0; i < m_h.nodes.size(); ++i) {
        uint32_t place = 0;
        for (int32_t c : m_h.nodes[i].children)
            if (m_h.nodes[size_t(c)].bDirectory)
                rank.emplace(c, place++);
    }
    while (offset + PT_DIRECTORY_IDENTIFIER <= size) {
        const uint8_t* rec = table + offset;
        const unsigned idLength = rec[PT_DIRECTORY_IDENTIFIER_LENGTH];
        const size_t number = recordSector.size() + 1;
        const CString recWhere = where + ", record " + std::to_string(number);
        if (idLength == 0 || offset + PT_DIRECTORY_IDENTIFIER + idLength > size) {
            r.Problem(m_nKind, recWhere, "a record that does not fit the table");
            return;
        }
        const uint32_t extent = bigEndian ? GetBE32(rec + PT_LOCATION_OF_EXTENT) : GetLE32(rec + PT_LOCATION_OF_EXTENT);
        const uint16_t parent = bigEndian ? GetBE16(rec + PT_PARENT_DIRECTORY_NUMBER)
                                          : GetLE16(rec + PT_PARENT_DIRECTORY_NUMBER);
        const CString id(reinterpret_cast<const char*>(rec + PT_DIRECTORY_IDENTIFIER), idLength);
        if (rec[PT_EXTENDED_ATTRIBUTE_LENGTH] != 0 && r.RoomForProblem())
            r.Problem(m_nKind, recWhere,
                      "Extended Attribute Record Length " + std::to_string(rec[PT_EXTENDED_ATTRIBUTE_LENGTH]) +
                          ", the folder's record gives none");
        if ((idLength & 1) && rec[PT_DIRECTORY_IDENTIFIER + idLength] != 0 && r.RoomForProblem())
            r.Problem(m_nKind, recWhere, "the Padding Field after the identifier is not zero (ECMA-119 9.4.6)");
        offset += PT_DIRECTORY_IDENTIFIER + idLength + (idLength & 1);
        recordSector.push_back(extent);
        auto it = folderAt.find(extent);
        if (it == folderAt.end()) {
            r.Problem(m_nKind, recWhere, "names sector " + std::to_string(extent) + ", where no folder lies");
            continue;
        }
        if (number > 1) {
            const bool sameParent = parent == previousParent && previousFolder >= 0;
            if ((parent < previousParent ||
                 (sameParent && rank.count(previousFolder) && rank.count(it->second) &&
                  rank[previousFolder] >= rank[it->second])) &&
                r.RoomForProblem())
                r.Problem(m_nKind, recWhere,
                          "out of order (ECMA-119 6.9.1: by parent number, then as the folders' records lie)");
        }
        previousParent = parent;
        previousFolder = it->second;
        const ImageNode& dir = m_h.nodes[size_t(it->second)];
        // The path only for the lines kept: a table may hold many records
        // of one deep folder.
        auto path = [this, &it] { return EscapeControlCharacters(r.PathOf(m_h, it->second)); };
        if (!seen.insert(it->second).second && r.RoomForProblem())
            r.Problem(m_nKind, recWhere, "a second record of " + path());
        const bool isRoot = it->second == 0;
        const auto raw = m_rawNames.find(it->second);
        if (isRoot ? id != CString(1, '\0') : raw == m_rawNames.end() || id != raw->second) {
            if (r.RoomForProblem())
                r.Problem(m_nKind, recWhere, "its identifier differs from the directory record of " + path());
        }
        if (parent == 0 || parent > number || (isRoot && parent != 1)) {
            r.Problem(m_nKind, recWhere, "parent number " + std::to_string(parent) + " is not an earlier record");
        } else if (!isRoot) {
            const uint32_t parentSector = recordSector[parent - 1];
            if (parentSector != m_h.nodes[size_t(dir.nParent)].nDirSector && r.RoomForProblem())
                r.Problem(m_nKind, recWhere, "its parent differs from the parent folder of " + path());
        }
    }
    if (seen.size() != folders)
        r.Problem(m_nKind, where,
                  "holds " + std::to_string(seen.size()) + " of the " + std::to_string(folders) + " folders");
}

}  // namespace

void ReadIsoHierarchy(CImageReader& reader, uint32_t descriptorSector, bool joliet)
{
    CIsoReading reading(reader, descriptorSector, joliet);
    reading.Run();
}
