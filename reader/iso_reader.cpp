// Reading the ISO 9660 and Joliet hierarchies: the volume descriptor's root
// record (ECMA-119 8.4.18), directory extents of directory records (6.8.1,
// 9.1), multi-extent files (6.5.1), and the path tables (6.9, 9.4) checked
// against the folders.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/byte_fields.h"
#include "core/image_plan.h"
#include "iso9660/record_fields.h"
#include "iso9660/volume_descriptor_fields.h"
#include "platform/string_table.h"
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

constexpr int RECORDING_DATE_SIZE = 7;  // ECMA-119 9.1.5

// A Rock Ridge folder's ".." may give its parent's recording date up to
// two seconds apart from the parent's own record: xorriso stamps the two
// at different moments, and a second may turn between them.
constexpr int64_t PARENT_DATE_SLACK_SECONDS = 2;

bool WithinParentDateSlack(const uint8_t* parentDot, const uint8_t* named)
{
    const ImageTime a = RecordingDate(parentDot), b = RecordingDate(named);
    const int64_t apart = EpochSeconds(a) - EpochSeconds(b);
    return a.bValid && b.bValid && a.nZoneMinutes == b.nZoneMinutes && apart >= -PARENT_DATE_SLACK_SECONDS &&
           apart <= PARENT_DATE_SLACK_SECONDS;
}

// The root's "." record without the SUSP indicator, where System Use
// entries stand: one that opens with a damaged SP (SUSP 5.3), or a ".."
// record that opens with an entry.
bool SuspEntriesFollow(const uint8_t* self, unsigned selfLength, unsigned suStart)
{
    if (selfLength >= suStart + 2 && self[suStart] == 'S' && self[suStart + 1] == 'P')
        return true;
    const uint8_t* parent = self + selfLength;
    const unsigned length = selfLength + DR_HEAD_SIZE < SECTOR ? parent[DR_LENGTH] : 0;
    return selfLength + length <= SECTOR && length > suStart &&
           OpensWithSystemUseEntry(parent + suStart, length - suStart);
}
constexpr int VD_DATE_SIZE = 17;        // 8.4.26.1
// The unused and reserved fields of a volume descriptor (ECMA-119 8.4).
constexpr int VD_UNUSED_72 = 72;
constexpr int VD_UNUSED_72_SIZE = 8;
constexpr int VD_ESCAPE_SEQUENCES_SIZE = 32;
constexpr int VD_RESERVED_1395 = 1395;

// Two texts of one identifier, one of d- or a-characters: the same letters
// in either case, "_" of either for any character of the other, and the
// first no longer than the second unless the second fills its field (a
// Joliet field holds half as many characters).
bool SameText(std::u16string_view primary, std::u16string_view joliet, size_t jolietRoom)
{
    const size_t n = std::min(primary.size(), joliet.size());
    if (primary.size() > joliet.size() && joliet.size() < jolietRoom)
        return false;
    auto upper = [](char16_t u) { return u >= u'a' && u <= u'z' ? char16_t(u - 0x20) : u; };
    for (size_t i = 0; i < n; ++i)
        if (primary[i] != u'_' && joliet[i] != u'_' && upper(primary[i]) != upper(joliet[i]))
            return false;
    return true;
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
            r.ProblemAt(m_nKind, Place(where), FormatText(LoadText(IDS_ISO_HALVES_DISAGREE), {CString(field)}));
        return le;
    }
    template <class Where>
    uint16_t Both16(const uint8_t* p, const Where& where, const char* field)
    {
        const uint16_t le = GetLE16(p);
        if (GetBE16(p + 2) != le)
            r.ProblemAt(m_nKind, Place(where), FormatText(LoadText(IDS_ISO_HALVES_DISAGREE), {CString(field)}));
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

    // A folder to read: its node and extent, the record that names it (for
    // the root, the volume descriptor's root record) and its parent's "."
    // record (null for the root, or when the parent's was wrong).
    struct PendingFolder {
        int32_t nNode;
        uint32_t nLocation;
        uint32_t nLength;
        const uint8_t* pRecord;
        const uint8_t* pParentDot;
    };
    // The walk of one folder's records.
    struct FolderWalk {
        PendingFolder folder;
        unsigned nIndex = 0;        // records read
        int32_t nPrevious = -1;     // the last child, for multi-extent sections
        bool bPreviousMulti = false;  // it had the multi-extent flag
        const uint8_t* pSelfDot = nullptr;  // the folder's "." record, once read
        // What the ".." record gives otherwise than the parent, said once
        // the folder's records show that it is not the relocation's (whose
        // ".." writers fill as they please): its byte, the lines, and
        // whether its date differs.
        uint64_t nParentDotOffset = 0;
        std::vector<CString> parentDiffers;
        bool bParentDateDiffers = false;
    };
    // False when the extent is not to be read (outside the image, read before).
    bool ClaimExtent(const PendingFolder& folder);
    void ReadFolder(const PendingFolder& folder);
    void CheckUnusedTail(const PendingFolder& folder, const uint8_t* extent, uint64_t from, uint64_t sectorEnd);
    void CheckDotRecord(FolderWalk& walk, const uint8_t* rec, const std::function<CString()>& where);
    void ComparePosix(const ImageRockRidge& rock, const ImageRockRidge& named, const char* which, const char* namer,
                      std::vector<CString>* differs);
    void SayParentDotDiffers(FolderWalk& walk);
    void ReadChild(FolderWalk& walk, const uint8_t* rec, uint64_t recOffset);
    // A further section of the multi-extent file just read.
    void AppendSection(const FolderWalk& walk, uint64_t dataStart, uint32_t extLength, uint32_t extLocation);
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
    std::vector<PendingFolder> m_pending;
    std::set<uint32_t> m_visited;
    // The identifiers of the folders as recorded, for the path tables.
    std::unordered_map<int32_t, CString> m_rawNames;
    uint16_t m_nVolumeSequence = 1;  // 8.4.11: every record's volume
    uint64_t m_nSpaceBytes = 0;      // 8.4.8: the volume space, in bytes
    // Joliet folders below the root whose ".." names their parent, and
    // those whose ".." is a copy of their "." (the first of them): a
    // writer's habit is one or the other.
    size_t m_nParentsNamed = 0;
    std::vector<int32_t> m_ownCopies;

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
    void CheckUnusedFields(const uint8_t* vd, const CString& where);
    // Joliet: the fields that the primary descriptor records too.
    void CheckAgainstPrimary(const uint8_t* vd, const CString& where);
    // The Copyright, Abstract and Bibliographic File Identifiers name files
    // of the root (ECMA-119 8.4.23 to 8.4.25).
    void CheckFileIdentifierFields(const uint8_t* vd, const CString& where);
    // The text of an identifier field, its trailing spaces (and, in
    // Joliet, zero units) left out.
    std::u16string FieldText(const uint8_t* field, int width) const;
    void CheckNamesOnce(int32_t folder);
};

// ECMA-119 8.4 and 8.5 (and Joliet for its descriptor): the fields that
// say how to read the rest.
void CIsoReading::CheckDescriptor(const uint8_t* vd, const CString& where)
{
    if (vd[VD_VERSION] != 1)
        r.Problem(m_nKind, where, FormatText(LoadText(IDS_ISO_VD_VERSION), {std::to_string(vd[VD_VERSION])}));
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
        r.Problem(m_nKind, where, LoadText(IDS_ISO_ROOT_RECORD));
    CheckRecord(root, [&where] { return where + ", the root directory record"; });
    CheckUnusedFields(vd, where);
    if (m_bJoliet)
        CheckAgainstPrimary(vd, where);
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
                r.Problem(m_nKind, where, LoadText(IDS_ISO_ESCAPE_EXTRA));
                break;
            }
        if (vd[VD_VOLUME_FLAGS] & 1)
            r.Problem(m_nKind, where, LoadText(IDS_ISO_ESCAPE_UNREGISTERED));
        std::u16string label;
        for (int i = 0; i + 1 < VD_SHORT_TEXT_WIDTH; i += 2)
            label.push_back(char16_t((vd[VD_VOLUME_IDENTIFIER + i] << 8) | vd[VD_VOLUME_IDENTIFIER + i + 1]));
        if (HasUnpairedSurrogate(label))
            r.Problem(m_nKind, where, LoadText(IDS_ISO_LABEL_SURROGATE));
    }
}

// ECMA-119 8.4 and 8.5: the unused fields of a primary or supplementary
// descriptor hold zeros (8.4.4 and 8.4.9 in the primary only: the
// supplementary one records its Volume Flags and Escape Sequences there).
void CIsoReading::CheckUnusedFields(const uint8_t* vd, const CString& where)
{
    struct Unused {
        int nOffset, nWidth;
        bool bPrimaryOnly;
        const char* pszClause;
    };
    static const Unused UNUSED[] = {{VD_VOLUME_FLAGS, 1, true, "8.4.4"},
                                    {VD_UNUSED_72, VD_UNUSED_72_SIZE, false, "8.4.7"},
                                    {VD_ESCAPE_SEQUENCES, VD_ESCAPE_SEQUENCES_SIZE, true, "8.4.9"},
                                    {VD_RESERVED_882, 1, false, "8.4.31"},
                                    {VD_RESERVED_1395, int(SECTOR) - VD_RESERVED_1395, false, "8.4.33"}};
    for (const Unused& u : UNUSED) {
        if (u.bPrimaryOnly && m_bJoliet)
            continue;
        for (int i = u.nOffset; i < u.nOffset + u.nWidth; ++i)
            if (vd[i] != 0) {
                r.Problem(m_nKind, where,
                          "byte " + std::to_string(i) + " of the volume descriptor is not zero (ECMA-119 " +
                              u.pszClause + ": unused or reserved)");
                break;
            }
    }
}

std::u16string CIsoReading::FieldText(const uint8_t* field, int width) const
{
    std::u16string units;
    if (m_bJoliet)
        for (int i = 0; i + 1 < width; i += 2)
            units.push_back(char16_t((field[i] << 8) | field[i + 1]));
    else
        for (int i = 0; i < width; ++i)
            units.push_back(char16_t(field[i]));
    while (!units.empty() && (units.back() == u' ' || (m_bJoliet && units.back() == 0)))
        units.pop_back();
    return units;
}

// The Joliet descriptor describes the volume the primary one describes:
// the same dates, and its identifiers are the primary's in UCS-2 (empty
// where those are; the primary's d- and a-characters stand for the same
// text, letter for letter in either case, "_" for a character they lack).
void CIsoReading::CheckAgainstPrimary(const uint8_t* vd, const CString& where)
{
    if (r.m_nPrimary == 0 || !r.InImage(uint64_t(r.m_nPrimary) * SECTOR, SECTOR))
        return;
    const uint8_t* pvd = r.m_pData + uint64_t(r.m_nPrimary) * SECTOR;
    static const std::pair<int, const char*> DATES[] = {{VD_CREATION_DATE, "Volume Creation Date"},
                                                        {VD_MODIFICATION_DATE, "Volume Modification Date"},
                                                        {VD_EXPIRATION_DATE, "Volume Expiration Date"},
                                                        {VD_EFFECTIVE_DATE, "Volume Effective Date"}};
    for (const auto& [offset, name] : DATES)
        if (std::memcmp(vd + offset, pvd + offset, VD_DATE_SIZE) != 0)
            r.Problem(m_nKind, where, CString("its ") + name + " differs from the primary volume descriptor's");
    static const std::tuple<int, int, const char*> TEXTS[] = {
        {VD_SYSTEM_IDENTIFIER, VD_SHORT_TEXT_WIDTH, "System Identifier"},
        {VD_VOLUME_IDENTIFIER, VD_SHORT_TEXT_WIDTH, "Volume Identifier"},
        {VD_VOLUME_SET_IDENTIFIER, VD_LONG_TEXT_WIDTH, "Volume Set Identifier"},
        {VD_PUBLISHER_IDENTIFIER, VD_LONG_TEXT_WIDTH, "Publisher Identifier"},
        {VD_DATA_PREPARER_IDENTIFIER, VD_LONG_TEXT_WIDTH, "Data Preparer Identifier"},
        {VD_APPLICATION_IDENTIFIER, VD_LONG_TEXT_WIDTH, "Application Identifier"},
        {VD_COPYRIGHT_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, "Copyright File Identifier"},
        {VD_ABSTRACT_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, "Abstract File Identifier"},
        {VD_BIBLIOGRAPHIC_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, "Bibliographic File Identifier"}};
    for (const auto& [offset, width, name] : TEXTS) {
        const std::u16string joliet = FieldText(vd + offset, width);
        std::u16string primary;
        for (int i = 0; i < width; ++i)
            primary.push_back(char16_t(pvd[offset + i]));
        while (!primary.empty() && primary.back() == u' ')
            primary.pop_back();
        // The Volume Set Identifier's first characters are a writer's own
        // unique text in some images: only its emptiness is compared.
        const bool same = primary.empty() || joliet.empty() || offset == VD_VOLUME_SET_IDENTIFIER
                              ? primary.empty() == joliet.empty()
                              : SameText(primary, joliet, size_t(width / 2));
        if (!same)
            r.Problem(m_nKind, where,
                      CString("its ") + name + " \"" + EscapeControlCharacters(Utf16ToUtf8(joliet)) +
                          "\" is not the primary volume descriptor's \"" +
                          EscapeControlCharacters(Utf16ToUtf8(primary)) + "\"");
    }
}

void CIsoReading::CheckFileIdentifierFields(const uint8_t* vd, const CString& where)
{
    static const std::pair<int, const char*> FIELDS[] = {
        {VD_COPYRIGHT_FILE_IDENTIFIER, "Copyright File Identifier"},
        {VD_ABSTRACT_FILE_IDENTIFIER, "Abstract File Identifier"},
        {VD_BIBLIOGRAPHIC_FILE_IDENTIFIER, "Bibliographic File Identifier"}};
    for (const auto& [offset, name] : FIELDS) {
        std::u16string text = FieldText(vd + offset, VD_FILE_ID_WIDTH);
        if (text.empty())
            continue;
        const size_t semicolon = VersionSeparator(text);
        if (semicolon != std::u16string::npos)
            text.erase(semicolon);
        if (!m_bJoliet && !text.empty() && text.back() == u'.')
            text.pop_back();
        bool found = false;
        for (int32_t c : m_h.nodes[0].children)
            found = found || (!m_h.nodes[size_t(c)].bDirectory && m_h.nodes[size_t(c)].name == text);
        if (!found)
            r.Problem(m_nKind, where,
                      CString("its ") + name + " \"" + EscapeControlCharacters(Utf16ToUtf8(text)) +
                          "\" names no file of the root (ECMA-119 8.4.23)");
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
        } else if (selfLength > suStart && SuspEntriesFollow(self, selfLength, suStart)) {
            r.Problem(HIER_ROCK_RIDGE, "/", LoadText(IDS_RR_NO_SUSP_INDICATOR));
        }
    }
    m_h.nodes.push_back(rootNode);
    m_pending.push_back({0, rootLocation, rootLength, root, nullptr});
    m_visited.insert(rootLocation);
    // Depth first, children in record order; the stack holds what is left.
    while (!m_pending.empty()) {
        const PendingFolder folder = m_pending.back();
        m_pending.pop_back();
        ReadFolder(folder);
        CheckNamesOnce(folder.nNode);
    }
    CheckFileIdentifierFields(vd, where);
    if (!m_ownCopies.empty() && m_nParentsNamed > 0)
        r.ProblemAt(m_nKind, [this] { return r.PathOf(m_h, m_ownCopies.front()); },
                    "the parent record points to the folder itself, where " + std::to_string(m_nParentsNamed) +
                        " other folders' point to their parents (and " + std::to_string(m_ownCopies.size() - 1) +
                        " more folders' to themselves)");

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
    ReadSystemUse(r, rec + start, recLength - start, where, &rock, rootSelf ? SU_ROOT_SELF : SU_NAMED);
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
            r.ProblemAt(m_nKind, where, FormatText(LoadText(IDS_ISO_JOLIET_ODD_NAME), {std::to_string(length)}));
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
        r.ProblemAt(m_nKind, where, LoadText(IDS_ISO_EMPTY_NAME));
        return false;
    }
    return true;
}

bool CIsoReading::ClaimExtent(const PendingFolder& f)
{
    // Places are put into words only for the lines kept: a path costs its
    // depth, and a folder can hold as many records as its bytes allow.
    auto folderPath = [this, node = f.nNode] { return r.PathOf(m_h, node); };
    const uint64_t start = uint64_t(f.nLocation) * SECTOR;
    if (!r.InImage(start, f.nLength) || start + f.nLength > m_nVolumeBytes) {
        r.ProblemAt(m_nKind, folderPath, FormatText(LoadText(IDS_ISO_EXTENT_OUTSIDE), {std::to_string(f.nLocation), std::to_string(f.nLength)}));
        return false;
    }
    if (!r.ClaimFolderBytes(start, f.nLength)) {
        r.ProblemAt(m_nKind, folderPath, FormatText(LoadText(IDS_ISO_EXTENT_OVERLAPS), {std::to_string(f.nLocation), std::to_string(f.nLength)}));
        return false;
    }
    if (!r.TakeFolderBytes(f.nLength)) {
        r.ProblemAt(m_nKind, folderPath, LoadText(IDS_ISO_FOLDERS_TOO_LARGE));
        return false;
    }
    r.AddMeta(start, f.nLength, CString(HierarchyName(m_nKind)) + " directory extent");
    if (f.nLength % SECTOR != 0)
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent holds " + std::to_string(f.nLength) + " bytes, not whole sectors");
    if (start + f.nLength > m_nSpaceBytes)
        r.ProblemAt(m_nKind, folderPath,
                    "its directory extent (sector " + std::to_string(f.nLocation) +
                        ") lies beyond the volume space of " + std::to_string(m_nSpaceBytes / SECTOR) + " sectors");
    return true;
}

void CIsoReading::ReadFolder(const PendingFolder& f)
{
    if (!ClaimExtent(f))
        return;
    // As many children as records of the shortest length fit.
    m_h.nodes[size_t(f.nNode)].children.Reserve(f.nLength / (DR_HEAD_SIZE + 1));
    const uint8_t* extent = r.m_pData + uint64_t(f.nLocation) * SECTOR;
    FolderWalk walk{f, 0, -1, false, nullptr, 0, {}, false};
    uint64_t offset = 0;
    while (offset < f.nLength) {
        const uint64_t sectorEnd = std::min<uint64_t>((offset / SECTOR + 1) * SECTOR, f.nLength);
        const uint8_t* rec = extent + offset;
        const unsigned recLength = rec[DR_LENGTH];
        if (recLength == 0) {  // the rest of the sector is unused, and zeros (ECMA-119 6.8.1.1)
            CheckUnusedTail(f, extent, offset, sectorEnd);
            offset = sectorEnd;
            continue;
        }
        const uint64_t recOffset = offset;
        auto recWhere = [this, &f, recOffset] {
            return r.PathOf(m_h, f.nNode) + " (record at byte " + std::to_string(recOffset) + " of sector " +
                   std::to_string(f.nLocation) + ")";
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
        CheckRecord(rec, recWhere);
        if (walk.nIndex++ < 2) {
            if (walk.nIndex == 2)
                walk.nParentDotOffset = recOffset;
            CheckDotRecord(walk, rec, recWhere);
        } else {
            ReadChild(walk, rec, recOffset);
        }
    }
    if (walk.bPreviousMulti)
        r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, walk.nPrevious); },
                    "its last record carries the multi-extent flag");
    if (!walk.parentDiffers.empty() || walk.bParentDateDiffers)
        SayParentDotDiffers(walk);
}

// A Rock Ridge folder's ".." against its parent, unless the folder holds
// nothing but relocated folders (RE): the relocation's own.
void CIsoReading::SayParentDotDiffers(FolderWalk& walk)
{
    const PendingFolder& f = walk.folder;
    const ImageChildList& children = m_h.nodes[size_t(f.nNode)].children;
    bool relocation = !children.empty();
    for (int32_t c : children) {
        const ImageNode& n = m_h.nodes[size_t(c)];
        relocation = relocation && n.bDirectory && n.pRock != nullptr && n.pRock->bRelocated;
    }
    if (relocation)
        return;
    const uint64_t recOffset = walk.nParentDotOffset;
    auto where = [this, &f, recOffset] {
        return r.PathOf(m_h, f.nNode) + " (record at byte " + std::to_string(recOffset) + " of sector " +
               std::to_string(f.nLocation) + ")";
    };
    for (const CString& what : walk.parentDiffers)
        r.ProblemAt(HIER_ROCK_RIDGE, where, what);
    if (walk.bParentDateDiffers)
        Repeat(REP_DATE, where, "the parent record gives another recording date than the parent's own record");
}

void CIsoReading::CheckUnusedTail(const PendingFolder& f, const uint8_t* extent, uint64_t from, uint64_t sectorEnd)
{
    for (uint64_t i = from; i < sectorEnd; ++i)
        if (extent[i] != 0) {
            Repeat(REP_RECORD, [this, &f] { return r.PathOf(m_h, f.nNode); },
                   "byte " + std::to_string(i % SECTOR) + " of sector " + std::to_string(f.nLocation + i / SECTOR) +
                       " after its last record is not zero");
            return;
        }
}

// The first two records, "." and "..", describe the folder itself and its
// parent (ECMA-119 6.8.2.2): the same extent, length, flags, extended
// attribute record and recording date as the records that name those
// folders (for the root, the volume descriptor's root record).
void CIsoReading::CheckDotRecord(FolderWalk& walk, const uint8_t* rec, const std::function<CString()>& where)
{
    const PendingFolder& f = walk.folder;
    const bool self = walk.nIndex == 1;
    const char* which = self ? "the folder's own record" : "the parent record";
    const unsigned idLength = rec[DR_FILE_IDENTIFIER_LENGTH];
    const uint8_t expect = self ? DR_SELF_IDENTIFIER : DR_PARENT_IDENTIFIER;
    if (idLength != 1 || rec[DR_FILE_IDENTIFIER] != expect) {
        r.ProblemAt(m_nKind, where,
                    self ? "the first record is not the folder's own (\\x00)"
                         : "the second record is not the parent's (\\x01)");
        return;
    }
    if (self)
        walk.pSelfDot = rec;
    // The Rock Ridge entries of "." and ".." (the root's "." aside, read
    // with the descriptor) are read for their faults.
    const unsigned suStart = DR_HEAD_SIZE + 1 + m_nSuspSkip;
    const ImageNode& node = m_h.nodes[size_t(f.nNode)];
    const ImageNode& parent = m_h.nodes[size_t(node.nParent >= 0 ? node.nParent : 0)];
    // A folder relocated by the writer (RE) has its parent elsewhere.
    const bool relocated = node.pRock != nullptr && node.pRock->bRelocated;
    if (m_bRockRidge && !(self && f.nNode == 0) && suStart < rec[DR_LENGTH]) {
        ImageRockRidge rock;
        ReadSystemUse(r, rec + suStart, rec[DR_LENGTH] - suStart, where, &rock, SU_DOT);
        // "." holds the folder's attributes, ".." the parent's: those of
        // the records that name them (the root's "..": the root's own).
        const ImageRockRidge* named = self || f.nNode == 0 ? node.pRock : parent.pRock;
        // (The root's ".." may hold the attributes of the source's parent.)
        std::vector<CString> differs;
        if (rock.bPosix && named != nullptr && named->bPosix && (self || (!relocated && f.nNode != 0)))
            ComparePosix(rock, *named, self ? "the folder's own record" : "the parent record",
                         self ? "the folder's record in its parent" : "the parent's record in its parent", &differs);
        for (const CString& what : differs)
            self ? r.ProblemAt(HIER_ROCK_RIDGE, where, what) : walk.parentDiffers.push_back(what);
    }
    const uint32_t extLocation = Both32(rec + DR_LOCATION_OF_EXTENT, where, "Location of Extent");
    const uint32_t extLength = Both32(rec + DR_DATA_LENGTH, where, "Data Length");
    const uint32_t want = self ? f.nLocation : parent.nDirSector;
    // Some writers record a Joliet folder's parent record as a copy of its
    // own; readers take ".." from the path, so it is let pass.
    const bool copyOfOwn = !self && m_bJoliet && extLocation == f.nLocation && f.nNode != 0;
    if (!self && f.nNode != 0 && m_bJoliet)
        copyOfOwn && extLocation != want ? m_ownCopies.push_back(f.nNode) : void(++m_nParentsNamed);
    if (extLocation != want && !copyOfOwn)
        r.ProblemAt(m_nKind, where,
                    CString(which) + " points to sector " + std::to_string(extLocation) + ", not " +
                        std::to_string(want));
    const uint64_t wantLength = self || copyOfOwn ? f.nLength : parent.nSize;
    if (extLocation == want && extLength != wantLength)
        r.ProblemAt(m_nKind, where,
                    CString(which) + " gives " + std::to_string(extLength) + " bytes, the folder has " +
                        std::to_string(wantLength));
    if ((rec[DR_FILE_FLAGS] & DR_FLAG_DIRECTORY) == 0)
        r.ProblemAt(m_nKind, where, CString(which) + " is not flagged as a directory");
    // "." against the folder's record, ".." against the parent's "." (the
    // root's against its own). Dates are left out where writers differ: the
    // root's (its copy in the descriptor may hold the build's time, its ".."
    // the time of the source's parent) and the ".." of a folder that Rock
    // Ridge relocated (RE: a writer may give it the original parent's).
    // (A copy of the folder's own extent is let pass, and what else it
    // holds with it.)
    const bool ownCopy = f.nNode == 0;
    const uint8_t* named = self ? f.pRecord : copyOfOwn ? nullptr : ownCopy ? walk.pSelfDot : f.pParentDot;
    if (named == nullptr)
        return;
    const char* namer = self ? (f.nNode == 0 ? "the volume descriptor's root record" : "the folder's record in its parent")
                             : (ownCopy ? "the folder's own record" : "the parent's own record");
    if (rec[DR_EXTENDED_ATTRIBUTE_LENGTH] != named[DR_EXTENDED_ATTRIBUTE_LENGTH])
        r.ProblemAt(m_nKind, where,
                    CString(which) + " gives an extended attribute record of " +
                        std::to_string(rec[DR_EXTENDED_ATTRIBUTE_LENGTH]) + " sectors, " + namer + " " +
                        std::to_string(named[DR_EXTENDED_ATTRIBUTE_LENGTH]));
    if (rec[DR_FILE_FLAGS] != named[DR_FILE_FLAGS])
        r.ProblemAt(m_nKind, where,
                    CString(which) + " gives File Flags " + std::to_string(rec[DR_FILE_FLAGS]) + ", " + namer + " " +
                        std::to_string(named[DR_FILE_FLAGS]));
    if (f.nNode != 0 && (self || !relocated) &&
        std::memcmp(rec + DR_RECORDING_DATE, named + DR_RECORDING_DATE, RECORDING_DATE_SIZE) != 0) {
        if (self || !m_bRockRidge)
            Repeat(REP_DATE, where, CString(which) + " gives another recording date than " + namer);
        else if (!WithinParentDateSlack(rec + DR_RECORDING_DATE, named + DR_RECORDING_DATE))
            walk.bParentDateDiffers = true;
    }
}

void CIsoReading::ComparePosix(const ImageRockRidge& rock, const ImageRockRidge& named, const char* which,
                               const char* namer, std::vector<CString>* differs)
{
    auto differ = [&](const char* field, uint32_t here, uint32_t there, bool octal) {
        if (here == there)
            return;
        char a[16], b[16];
        std::snprintf(a, sizeof a, octal ? "%o" : "%u", unsigned(here));
        std::snprintf(b, sizeof b, octal ? "%o" : "%u", unsigned(there));
        differs->push_back(FormatText(LoadText(IDS_RR_DOT_POSIX), {which, field, a, namer, b}));
    };
    differ("File Mode", rock.nMode, named.nMode, true);
    differ("File Links", rock.nLinks, named.nLinks, false);
    differ("File User ID", rock.nUid, named.nUid, false);
    differ("File Group ID", rock.nGid, named.nGid, false);
    if (rock.bSerial && named.bSerial)
        differ("File Serial Number", rock.nSerial, named.nSerial, false);
}

void CIsoReading::ReadChild(FolderWalk& walk, const uint8_t* rec, uint64_t recOffset)
{
    const PendingFolder& f = walk.folder;
    const int32_t node = f.nNode;
    auto recWhere = [this, &f, recOffset] {
        return r.PathOf(m_h, f.nNode) + " (record at byte " + std::to_string(recOffset) + " of sector " +
               std::to_string(f.nLocation) + ")";
    };
    const uint32_t extLocation = GetLE32(rec + DR_LOCATION_OF_EXTENT);
    const uint32_t extLength = GetLE32(rec + DR_DATA_LENGTH);
    const uint8_t flags = rec[DR_FILE_FLAGS];
    const unsigned idLength = rec[DR_FILE_IDENTIFIER_LENGTH];
    const uint8_t* id = rec + DR_FILE_IDENTIFIER;
    const bool directory = (flags & DR_FLAG_DIRECTORY) != 0;
    std::u16string childName;
    if (!DecodeName(id, idLength, directory, &childName, recWhere))
        return;
    if (directory && (flags & DR_FLAG_MULTI_EXTENT))
        r.ProblemAt(m_nKind, recWhere, LoadText(IDS_ISO_FOLDER_MULTI_EXTENT));
    const unsigned earBlocks = rec[DR_EXTENDED_ATTRIBUTE_LENGTH];
    // The child's path, before and after it joins the hierarchy.
    auto childPath = [&] {
        return (node == 0 ? CString() : r.PathOf(m_h, node)) + "/" + Utf16ToUtf8(childName);
    };
    auto childWhere = [&] {
        return childPath() + " (record at byte " + std::to_string(recOffset) + " of sector " +
               std::to_string(f.nLocation) + ")";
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
            return;
        }
        if (r.InImage(uint64_t(extLocation) * SECTOR, uint64_t(earBlocks) * SECTOR))
            r.AddMeta(uint64_t(extLocation) * SECTOR, uint64_t(earBlocks) * SECTOR,
                      CString(HierarchyName(m_nKind)) + " extended attribute record");
    }
    if (flags & DR_FLAG_ASSOCIATED) {
        r.Unsupported(m_nKind, CString(), "associated files (ECMA-119 9.1.6)");
        return;
    }
    if (!directory && extLength > 0 && dataStart + extLength > m_nSpaceBytes && dataStart < m_nVolumeBytes)
        r.ProblemAt(m_nKind, childPath,
                    "its data (sector " + std::to_string(dataStart / SECTOR) + ") lie beyond the volume space of " +
                        std::to_string(m_nSpaceBytes / SECTOR) + " sectors");
    // A further section of the file before it (ECMA-119 6.5.1).
    if (walk.bPreviousMulti && walk.nPrevious >= 0 && !directory &&
        m_h.nodes[size_t(walk.nPrevious)].name == childName) {
        AppendSection(walk, dataStart, extLength, extLocation);
        walk.bPreviousMulti = (flags & DR_FLAG_MULTI_EXTENT) != 0;
        return;
    }
    if (walk.bPreviousMulti)
        r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, walk.nPrevious); },
                    "its last record carries the multi-extent flag");
    ImageNode child;
    if (m_bRockRidge)
        child.pRock = RockRidgeOf(rec, rec[DR_LENGTH], false, childPath);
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
    child.nRecordSector = uint32_t(f.nLocation + recOffset / SECTOR);
    child.nParent = node;
    const bool readable = !directory && extLength > 0 && r.InImage(dataStart, extLength);
    if (readable)
        child.extents.Append({dataStart, extLength, false});
    else if (!directory && extLength > 0)
        child.bDataReadable = false;
    const int32_t index = int32_t(m_h.nodes.size());
    m_h.nodes.push_back(std::move(child));
    m_h.nodes[size_t(node)].children.push_back(index);
    walk.nPrevious = index;
    walk.bPreviousMulti = !directory && (flags & DR_FLAG_MULTI_EXTENT) != 0;
    if (directory) {
        m_h.nodes[size_t(index)].nDirSector = extLocation;
        m_rawNames.emplace(index, CString(reinterpret_cast<const char*>(id), idLength));
        // Any depth is read (ECMA-119 allows 8 levels, writers make more):
        // each folder once, its path put into words only for a problem.
        if (!m_visited.insert(extLocation).second)
            r.ProblemAt(m_nKind, childPath,
                        "its directory extent (sector " + std::to_string(extLocation) +
                            ") belongs to another folder as well");
        else
            m_pending.push_back({index, extLocation, extLength, rec, walk.pSelfDot});
    } else if (extLength > 0 && !readable) {
        r.ProblemAt(m_nKind, childPath,
                    "its data (sector " + std::to_string(extLocation) + ", " + std::to_string(extLength) +
                        " bytes) lies outside the image");
    }
}

void CIsoReading::AppendSection(const FolderWalk& walk, uint64_t dataStart, uint32_t extLength, uint32_t extLocation)
{
    ImageNode& file = m_h.nodes[size_t(walk.nPrevious)];
    file.nSize += extLength;
    if (extLength == 0)
        return;
    if (!r.InImage(dataStart, extLength)) {
        r.ProblemAt(m_nKind, [&] { return r.PathOf(m_h, walk.nPrevious); },
                    "a section of its data (sector " + std::to_string(extLocation) + ") lies outside the image");
        file.bDataReadable = false;
        return;
    }
    file.extents.Append({dataStart, extLength, false});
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
        r.Problem(m_nKind, where, LoadText(IDS_ISO_LIES_OUTSIDE));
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
            r.Problem(m_nKind, recWhere, LoadText(IDS_ISO_PT_RECORD_CUT));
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
            r.Problem(m_nKind, recWhere, LoadText(IDS_ISO_PT_PADDING));
        offset += PT_DIRECTORY_IDENTIFIER + idLength + (idLength & 1);
        recordSector.push_back(extent);
        auto it = folderAt.find(extent);
        if (it == folderAt.end()) {
            r.Problem(m_nKind, recWhere, FormatText(LoadText(IDS_ISO_PT_NO_FOLDER), {std::to_string(extent)}));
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
            r.Problem(m_nKind, recWhere, FormatText(LoadText(IDS_ISO_PT_PARENT), {std::to_string(parent)}));
        } else if (!isRoot) {
            const uint32_t parentSector = recordSector[parent - 1];
            if (parentSector != m_h.nodes[size_t(dir.nParent)].nDirSector && r.RoomForProblem())
                r.Problem(m_nKind, recWhere, "its parent differs from the parent folder of " + path());
        }
    }
    if (offset != size)
        r.Problem(m_nKind, where,
                  "its records take " + std::to_string(offset) + " bytes, the Path Table Size says " +
                      std::to_string(size) + " (ECMA-119 8.4.14)");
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

namespace {

bool IsDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

char16_t UpperAscii(char16_t u)
{
    return u >= u'a' && u <= u'z' ? char16_t(u - 0x20) : u;
}

bool IsUpperOrDigit(char16_t u)
{
    return IsDigit(u) || (u >= u'A' && u <= u'Z');
}

// The characters of an ISO 9660 name, but for those a writer puts for what
// its names cannot hold ("_", "." and "~"), in order among the long name's,
// in either case.
bool LettersInOrder(std::u16string_view iso, std::u16string_view name)
{
    size_t at = 0;
    for (const char16_t u : iso) {
        if (u == u'_' || u == u'.' || u == u'~')
            continue;
        const char16_t want = UpperAscii(u);
        while (at < name.size() && UpperAscii(name[at]) != want)
            ++at;
        if (at == name.size())
            return false;
        ++at;
    }
    return true;
}

// Whether an ISO 9660 name may stand for a long name: its letters come
// from the long name in order (LettersInOrder), except a number at the end
// of the part before the extension that tells shortened names apart:
// digits ("LONGNA~1", "LONGNAM1") or three letters and digits, one a digit
// at least ("LONGN00A"); where the long name has one extension, the
// extension's letters come from it. It says nothing of how a writer
// shortens a name, only that each letter came from the long name.
bool StandsFor(std::u16string_view iso, std::u16string_view name)
{
    size_t stemEnd = iso.find(u'.');
    if (stemEnd == std::u16string_view::npos)
        stemEnd = iso.size();
    // A Joliet name of the most units Joliet holds may be a longer one cut
    // short, its extension lost: the part before it is what they share.
    if (name.size() >= size_t(JOLIET_MAX_NAME))
        iso = iso.substr(0, stemEnd);
    // A long name of one extension: the extension's letters come from it.
    const size_t dot = name.find(u'.');
    if (stemEnd + 1 < iso.size() && dot != std::u16string_view::npos && name.find(u'.', dot + 1) == std::u16string_view::npos) {
        if (!LettersInOrder(iso.substr(stemEnd + 1), name.substr(dot + 1)))
            return false;
        iso = iso.substr(0, stemEnd);
        name = name.substr(0, dot);
    }
    // A number after "~" counts from 1.
    const size_t tilde = iso.rfind(u'~', stemEnd);
    if (tilde != std::u16string_view::npos && tilde + 1 < stemEnd && iso[tilde + 1] == u'0')
        return false;
    if (LettersInOrder(iso, name))
        return true;
    size_t digits = stemEnd;
    while (digits > 0 && IsDigit(iso[digits - 1]))
        --digits;
    size_t tails[2] = {digits, stemEnd};
    if (stemEnd >= 3 && std::all_of(iso.begin() + (stemEnd - 3), iso.begin() + stemEnd, IsUpperOrDigit) &&
        std::any_of(iso.begin() + (stemEnd - 3), iso.begin() + stemEnd, IsDigit))
        tails[1] = stemEnd - 3;
    for (const size_t tail : tails) {
        if (tail == stemEnd)
            continue;
        std::u16string rest(iso.substr(0, tail));
        rest += iso.substr(stemEnd);
        if (LettersInOrder(rest, name))
            return true;
    }
    return false;
}

bool SameTime(const ImageTime& a, const ImageTime& b)
{
    return a.bValid == b.bValid && a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDay == b.nDay &&
           a.nHour == b.nHour && a.nMinute == b.nMinute && a.nSecond == b.nSecond && a.nZoneMinutes == b.nZoneMinutes;
}

CString TimeText(const ImageTime& t)
{
    if (!t.bValid)
        return "not specified";
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %+03d:%02d", t.nYear, t.nMonth, t.nDay, t.nHour,
                  t.nMinute, t.nSecond, t.nZoneMinutes / 60, std::abs(t.nZoneMinutes % 60));
    return text;
}

}  // namespace

void CheckIsoAgainstJoliet(CImageReader& r)
{
    const ImageHierarchy* iso = r.Find(HIER_ISO9660);
    const ImageHierarchy* joliet = r.Find(HIER_JOLIET);
    if (iso == nullptr)
        return;
    auto say = [&](int32_t node, const CString& what) {
        r.ProblemAt(HIER_ISO9660, [&] { return r.PathOf(*iso, node); }, what);
    };
    // A Rock Ridge image's records relocate folders and hold links that
    // Joliet holds otherwise: each record's name stands for the one its NM
    // entry gives instead, and only the records that Joliet holds as well
    // are compared with theirs (below).
    const bool rock = r.Find(HIER_ROCK_RIDGE) != nullptr;
    if (rock) {
        for (size_t i = 1; i < iso->nodes.size(); ++i) {
            const ImageNode& n = iso->nodes[i];
            if (n.pRock != nullptr && n.pRock->bName && !StandsFor(n.name.View(), MultiByteToUtf16(n.pRock->strName)))
                say(int32_t(i), "its name cannot stand for its Rock Ridge name \"" +
                                    EscapeControlCharacters(n.pRock->strName) + "\"");
        }
    }
    if (joliet == nullptr)
        return;
    // Entries without data are found among their Joliet siblings by name:
    // a folder of many long-named ones costs a scan each, within a budget.
    uint64_t budget = 16 * uint64_t(iso->nodes.size()) + (1u << 20);
    // The root's "." and ".." records (their dates are a writer's own, the
    // same in both).
    const uint64_t isoRoot = uint64_t(iso->nodes[0].nDirSector) * SECTOR;
    const uint64_t jolietRoot = uint64_t(joliet->nodes[0].nDirSector) * SECTOR;
    if (r.InImage(isoRoot, SECTOR) && r.InImage(jolietRoot, SECTOR)) {
        const uint8_t* a = r.m_pData + isoRoot;
        const uint8_t* b = r.m_pData + jolietRoot;
        const unsigned aSelf = a[DR_LENGTH], bSelf = b[DR_LENGTH];
        if (aSelf >= DR_DOT_RECORD_SIZE && bSelf >= DR_DOT_RECORD_SIZE &&
            std::memcmp(a + DR_RECORDING_DATE, b + DR_RECORDING_DATE, RECORDING_DATE_SIZE) != 0)
            r.Problem(HIER_ISO9660, "/", LoadText(IDS_ISO_ROOT_DATE_JOLIET));
        if (aSelf >= DR_DOT_RECORD_SIZE && bSelf >= DR_DOT_RECORD_SIZE && aSelf + DR_DOT_RECORD_SIZE <= SECTOR &&
            bSelf + DR_DOT_RECORD_SIZE <= SECTOR && a[aSelf] >= DR_DOT_RECORD_SIZE && b[bSelf] >= DR_DOT_RECORD_SIZE &&
            std::memcmp(a + aSelf + DR_RECORDING_DATE, b + bSelf + DR_RECORDING_DATE, RECORDING_DATE_SIZE) != 0)
            r.Problem(HIER_ISO9660, "/", LoadText(IDS_ISO_ROOT_PARENT_DATE_JOLIET));
    }
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    std::unordered_multimap<uint32_t, size_t> byExtent;
    std::unordered_multimap<std::u16string_view, size_t> byName;
    std::vector<bool> taken;
    while (!stack.empty()) {
        const auto [isoFolder, jolietFolder] = stack.back();
        stack.pop_back();
        const ImageChildList& theirs = joliet->nodes[size_t(jolietFolder)].children;
        byExtent.clear();
        byName.clear();
        taken.assign(theirs.size(), false);
        std::u16string upper;
        std::vector<std::u16string> upperNames(theirs.size());
        for (size_t k = 0; k < theirs.size(); ++k) {
            const ImageNode& n = joliet->nodes[size_t(theirs[k])];
            if (!n.bDirectory && n.nSize > 0)
                byExtent.emplace(n.nIdentity, k);
            for (char16_t u : n.name.View())
                upperNames[k].push_back(UpperAscii(u));
        }
        for (size_t k = 0; k < theirs.size(); ++k)
            byName.emplace(upperNames[k], k);
        for (int32_t c : iso->nodes[size_t(isoFolder)].children) {
            const ImageNode& n = iso->nodes[size_t(c)];
            // Relocated folders, their placeholders, links and special
            // files stand in Joliet otherwise, or not at all.
            if (rock && (n.bRelocation || n.nRelocatedFolder >= 0 ||
                         (n.pRock != nullptr && (n.pRock->bRelocated || n.pRock->bLink ||
                                                 (n.pRock->bPosix && (n.pRock->nMode & 0170000) != 0100000 &&
                                                  (n.pRock->nMode & 0170000) != 0040000)))))
                continue;
            const std::u16string_view name = n.name.View();
            auto fits = [&](size_t k) {
                const ImageNode& m = joliet->nodes[size_t(theirs[k])];
                return !taken[k] && m.bDirectory == n.bDirectory && (n.bDirectory || (n.nSize > 0) == (m.nSize > 0));
            };
            size_t match = SIZE_MAX;
            if (!n.bDirectory && n.nSize > 0) {
                // The file of the same data; another data is said elsewhere.
                auto range = byExtent.equal_range(n.nIdentity);
                for (auto it = range.first; it != range.second && match == SIZE_MAX; ++it)
                    if (fits(it->second) && StandsFor(name, joliet->nodes[size_t(theirs[it->second])].name.View()))
                        match = it->second;
                for (auto it = range.first; it != range.second && match == SIZE_MAX; ++it)
                    if (fits(it->second))
                        match = it->second;
                if (range.first == range.second)
                    continue;
            } else {
                upper.clear();
                for (char16_t u : name)
                    upper.push_back(UpperAscii(u));
                auto range = byName.equal_range(upper);
                for (auto it = range.first; it != range.second && match == SIZE_MAX; ++it)
                    if (fits(it->second))
                        match = it->second;
                for (size_t k = 0; k < theirs.size() && match == SIZE_MAX && budget > 0; ++k, --budget)
                    if (fits(k) && StandsFor(name, joliet->nodes[size_t(theirs[k])].name.View()))
                        match = k;
                if (match == SIZE_MAX && budget == 0)
                    continue;
            }
            if (match == SIZE_MAX) {
                if (!rock)
                    say(c, CString("its name stands for no Joliet ") + (n.bDirectory ? "folder" : "file") +
                               " of its folder");
                continue;
            }
            taken[match] = true;
            const int32_t their = theirs[match];
            const ImageNode& m = joliet->nodes[size_t(their)];
            auto named = [&] { return " (Joliet " + EscapeControlCharacters(r.PathOf(*joliet, their)) + ")"; };
            if (!rock && !StandsFor(name, m.name.View()))
                say(c, "its name cannot stand for the Joliet name of the same data" + named());
            if (n.bHidden != m.bHidden)
                say(c, CString(n.bHidden ? "hidden" : "not hidden") + ", in Joliet " +
                           (m.bHidden ? "hidden" : "not hidden") + named());
            if (!SameTime(n.time, m.time))
                say(c, "recorded at " + TimeText(n.time) + ", in Joliet at " + TimeText(m.time) + named());
            if (!n.bDirectory && n.nSize == 0 && n.nIdentity != m.nIdentity)
                say(c, "an empty file at sector " + std::to_string(n.nIdentity) + ", in Joliet at sector " +
                           std::to_string(m.nIdentity) + named());
            if (n.bDirectory)
                stack.push_back({c, their});
        }
    }
}
