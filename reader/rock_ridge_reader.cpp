// Reading Rock Ridge: the System Use entries of the primary volume's
// directory records (IEEE P1281 SUSP 1.10 and 1.12: SP, CE, PD, ST, ER, ES)
// and the Rock Ridge entries among them (IEEE P1282 RRIP 1.10 and 1.12: PX,
// PN, SL, NM, CL, PL, RE, TF, SF), then the Rock Ridge hierarchy built from
// the ISO 9660 one: names from NM, links from SL, relocated folders (RE,
// CL) back at their places.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_fields.h"
#include "iso9660/record_fields.h"
#include "iso9660/rock_ridge_fields.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "reader/iso_checks.h"
#include "reader/format_readers.h"
#include "reader/image_reader.h"

namespace {

// Continuation areas one record may chain, at most.
constexpr unsigned MAX_CONTINUATIONS = 64;
// PN: the head and two both-byte-order numbers (RRIP 4.1.2).
constexpr unsigned PN_LENGTH = 20;

constexpr uint16_t Signature(char a, char b)
{
    return uint16_t((uint8_t(a) << 8) | uint8_t(b));
}

// "YYYYMMDDHHMMSScc" and the offset from UTC in 15-minute units; all
// digits zero and offset zero mean "not specified".
ImageTime LongDate(const uint8_t* p)
{
    ImageTime t;
    auto number = [p](int at, int digits, int* out) {
        int v = 0;
        for (int i = 0; i < digits; ++i) {
            if (p[at + i] < '0' || p[at + i] > '9')
                return false;
            v = v * 10 + (p[at + i] - '0');
        }
        *out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, &year) || !number(4, 2, &month) || !number(6, 2, &day) || !number(8, 2, &hour) ||
        !number(10, 2, &minute) || !number(12, 2, &second))
        return ImageTime{};
    if (year == 0 && month == 0 && day == 0)
        return ImageTime{};
    t.nYear = int16_t(year);
    t.nMonth = uint8_t(month);
    t.nDay = uint8_t(day);
    t.nHour = uint8_t(hour);
    t.nMinute = uint8_t(minute);
    t.nSecond = uint8_t(second);
    t.bValid = true;
    t.bZone = true;
    t.nZoneMinutes = int16_t(int8_t(p[16]) * 15);
    return t;
}

// The signatures of SUSP and Rock Ridge (RR: RRIP 1.09's list of entries).
bool IsKnown(uint16_t sig)
{
    static const uint16_t KNOWN[] = {Signature('C', 'E'), Signature('S', 'T'), Signature('P', 'D'),
                                     Signature('S', 'P'), Signature('E', 'R'), Signature('R', 'R'),
                                     Signature('E', 'S'), Signature('P', 'X'), Signature('N', 'M'),
                                     Signature('S', 'L'), Signature('T', 'F'), Signature('C', 'L'),
                                     Signature('P', 'L'), Signature('R', 'E'), Signature('P', 'N'),
                                     Signature('S', 'F')};
    return std::find(std::begin(KNOWN), std::end(KNOWN), sig) != std::end(KNOWN);
}

class CSystemUseReading {
public:
    CSystemUseReading(CImageReader& reader, const std::function<CString()>& where, ImageRockRidge* rock,
                      SystemUseRecord record)
        : r(reader), m_where(where), m_rock(rock), m_record(record)
    {
    }

    void Area(const uint8_t* area, size_t length);
    void Finish();

private:
    void Entry(const uint8_t* e, unsigned length);
    // The Version of an entry (SUSP 4.1.4: 1 for those of SUSP and Rock
    // Ridge), and a both-byte-order field's halves (ISO 9660 7.3.3).
    bool Version(const uint8_t* e, const CString& name);
    uint32_t Both32(const uint8_t* e, int offset, const CString& name, const char* field);
    void Extension(const uint8_t* e, unsigned length);
    void Link(const uint8_t* e, unsigned length);
    void Times(const uint8_t* e, unsigned length);
    bool Fault(const CString& what)
    {
        r.ProblemAt(HIER_ROCK_RIDGE, m_where, what);
        return false;
    }

    CImageReader& r;
    const std::function<CString()>& m_where;
    ImageRockRidge* m_rock;
    SystemUseRecord m_record;
    // The continuation area the entries named (SUSP 5.1: at most one per area).
    bool m_bContinue = false;
    uint64_t m_nContinueOffset = 0;
    uint32_t m_nContinueLength = 0;
    bool m_bStopped = false;
    // The link being assembled: the last component asked to be continued.
    bool m_bJoinNext = false;
    bool m_bLinkStarted = false;
    // Entries of signatures neither SUSP's nor Rock Ridge's.
    std::vector<CString> m_unknown;
    bool m_bAnyRockRidgeEntry = false;
    bool m_bTimes = false;          // a TF entry
    bool m_bNameContinues = false;  // the last NM entry asked for another
    bool m_bExtension = false;      // an ER entry (of any extension)
    CString m_strOtherExtension;    // the identifier of an ER that is not Rock Ridge's
};

bool CSystemUseReading::Version(const uint8_t* e, const CString& name)
{
    if (e[SUE_VERSION] == SUE_ENTRY_VERSION)
        return true;
    return Fault(FormatText(LoadText(IDS_RR_ENTRY_VERSION),
                            {EscapeControlCharacters(name), std::to_string(e[SUE_VERSION])}));
}

uint32_t CSystemUseReading::Both32(const uint8_t* e, int offset, const CString& name, const char* field)
{
    const uint32_t value = GetLE32(e + offset);
    if (GetBE32(e + offset + 4) != value)
        Fault(FormatText(LoadText(IDS_RR_HALVES_DISAGREE), {CString(field), name}));
    return value;
}

// ER (SUSP 5.5): the extension's identifier.
void CSystemUseReading::Extension(const uint8_t* e, unsigned length)
{
    m_bExtension = true;
    // LEN_ER: the head, the lengths and the version, then the identifier,
    // the descriptor and the source, nothing more.
    const unsigned texts = length < unsigned(ER_EXT_ID) ? 0 : unsigned(e[ER_LEN_ID]) + e[ER_LEN_DES] + e[ER_LEN_SRC];
    if (length < unsigned(ER_EXT_ID) || ER_EXT_ID + texts != length) {
        Fault(FormatText(LoadText(IDS_RR_ER_LENGTHS), {std::to_string(length), std::to_string(ER_EXT_ID + texts)}));
        if (length < unsigned(ER_EXT_ID) || ER_EXT_ID + e[ER_LEN_ID] > int(length))
            return;
    }
    const std::string_view id(reinterpret_cast<const char*>(e + ER_EXT_ID), e[ER_LEN_ID]);
    if (id == "RRIP_1991A" || id == "IEEE_P1282" || id == "IEEE_1282")
        r.m_bRockRidgeExtension = true;
    else
        m_strOtherExtension = CString(id);
}

void CSystemUseReading::Area(const uint8_t* area, size_t length)
{
    unsigned continuations = 0;
    for (;;) {
        m_bContinue = false;
        size_t at = 0;
        bool broken = false;
        while (!m_bStopped && at + SUE_HEAD_SIZE <= length) {
            const uint8_t* e = area + at;
            const unsigned entryLength = e[SUE_LENGTH];
            if (entryLength < SUE_HEAD_SIZE || at + entryLength > length) {
                // A run of zero bytes pads the end of an area.
                if (e[SUE_SIGNATURE_WORD] == 0 && e[SUE_SIGNATURE_WORD + 1] == 0)
                    break;
                Fault(FormatText(LoadText(IDS_RR_ENTRY_NOT_FIT),
                                 {EscapeControlCharacters(CString(reinterpret_cast<const char*>(e), 2)),
                                  std::to_string(entryLength)}));
                broken = true;
                break;
            }
            Entry(e, entryLength);
            at += entryLength;
        }
        // What follows the last entry (fewer bytes than an entry's head, or
        // the run that pads the area) is zeros; after ST, nothing is read.
        for (size_t i = at; !m_bStopped && !broken && i < length; ++i)
            if (area[i] != 0) {
                Fault(FormatText(LoadText(IDS_RR_SYSTEM_USE_TAIL), {std::to_string(i)}));
                break;
            }
        if (m_bStopped || !m_bContinue)
            return;
        if (++continuations > MAX_CONTINUATIONS) {
            Fault(FormatText(LoadText(IDS_RR_TOO_MANY_CE), {std::to_string(MAX_CONTINUATIONS)}));
            return;
        }
        if (!r.InImage(m_nContinueOffset, m_nContinueLength)) {
            Fault(LoadText(IDS_RR_CE_OUTSIDE));
            return;
        }
        // Readers take a continuation area from one block (the Linux
        // kernel refuses one that crosses its end).
        if (m_nContinueOffset % SECTOR + m_nContinueLength > SECTOR)
            Fault(FormatText(LoadText(IDS_RR_CE_CROSSES),
                             {std::to_string(m_nContinueOffset / SECTOR), std::to_string(m_nContinueOffset % SECTOR),
                              std::to_string(m_nContinueLength)}));
        if (!r.TakeFolderBytes(m_nContinueLength)) {
            Fault(LoadText(IDS_RR_CE_TOO_MUCH));
            return;
        }
        r.AddMeta(m_nContinueOffset, m_nContinueLength, "Rock Ridge continuation area");
        area = r.m_pData + m_nContinueOffset;
        length = m_nContinueLength;
    }
}

void CSystemUseReading::Entry(const uint8_t* e, unsigned length)
{
    const uint16_t sig = Signature(char(e[SUE_SIGNATURE_WORD]), char(e[SUE_SIGNATURE_WORD + 1]));
    const CString name(reinterpret_cast<const char*>(e), 2);
    if (IsKnown(sig)) {
        if (!Version(e, name))
            return;
        m_bAnyRockRidgeEntry = m_bAnyRockRidgeEntry || sig != Signature('S', 'P');
        // The entries of one length (SUSP 5, RRIP 4.1: PX of 1.10 or 1.12).
        static const struct {
            uint16_t sig;
            unsigned length, other;
        } FIXED[] = {{Signature('C', 'E'), CE_LENGTH, CE_LENGTH},   {Signature('S', 'T'), SUE_HEAD_SIZE, SUE_HEAD_SIZE},
                     {Signature('S', 'P'), SP_LENGTH, SP_LENGTH},   {Signature('P', 'X'), PX_LENGTH, PX_LENGTH_1_10},
                     {Signature('C', 'L'), CL_LENGTH, CL_LENGTH},   {Signature('P', 'L'), CL_LENGTH, CL_LENGTH},
                     {Signature('R', 'E'), SUE_HEAD_SIZE, SUE_HEAD_SIZE}, {Signature('P', 'N'), PN_LENGTH, PN_LENGTH}};
        for (const auto& f : FIXED)
            if (f.sig == sig && length != f.length && length != f.other)
                Fault(FormatText(LoadText(IDS_RR_ENTRY_LENGTH),
                                 {name, std::to_string(length), std::to_string(f.length)}));
    }
    switch (sig) {
    case Signature('C', 'E'):
        if (length < CE_LENGTH) {
            Fault(FormatText(LoadText(IDS_RR_LENGTH_A), {"CE", std::to_string(length)}));
            return;
        }
        m_bContinue = true;
        m_nContinueOffset = uint64_t(Both32(e, CE_BLOCK_LOCATION, name, "Block Location")) * SECTOR +
                            Both32(e, CE_OFFSET, name, "Offset");
        m_nContinueLength = Both32(e, CE_LENGTH_OF_CONTINUATION_AREA, name, "Length of the Continuation Area");
        return;
    case Signature('S', 'T'):
        m_bStopped = true;
        return;
    case Signature('E', 'R'):
        Extension(e, length);
        return;
    case Signature('P', 'D'):
    case Signature('S', 'P'):
    case Signature('R', 'R'):  // RRIP 1.09's list of the entries present
        return;
    case Signature('E', 'S'):
        r.Note(LoadText(IDS_RR_NOTE_ES));
        return;
    case Signature('P', 'X'):
        if (length < PX_LENGTH_1_10) {
            Fault(FormatText(LoadText(IDS_RR_LENGTH_A), {"PX", std::to_string(length)}));
            return;
        }
        m_rock->bPosix = true;
        m_rock->nMode = Both32(e, PX_FILE_MODE, name, "File Mode");
        m_rock->nLinks = Both32(e, PX_FILE_LINKS, name, "File Links");
        m_rock->nUid = Both32(e, PX_FILE_USER_ID, name, "File User ID");
        m_rock->nGid = Both32(e, PX_FILE_GROUP_ID, name, "File Group ID");
        if (length >= PX_LENGTH) {
            m_rock->bSerial = true;
            m_rock->nSerial = Both32(e, PX_FILE_SERIAL_NUMBER, name, "File Serial Number");
        }
        return;
    case Signature('N', 'M'): {
        if (length < unsigned(NM_NAME_CONTENT)) {
            Fault(FormatText(LoadText(IDS_RR_LENGTH_AN), {"NM", std::to_string(length)}));
            return;
        }
        const uint8_t flags = e[NM_FLAGS];
        if (flags & (NM_CURRENT | NM_PARENT))
            return;  // "." and "..": the records' own
        if (flags & NM_HOST)
            r.Note(LoadText(IDS_RR_NOTE_HOST));
        m_rock->bName = true;
        m_rock->strName.append(reinterpret_cast<const char*>(e + NM_NAME_CONTENT), length - NM_NAME_CONTENT);
        m_bNameContinues = (flags & NM_CONTINUE) != 0;
        return;
    }
    case Signature('S', 'L'):
        Link(e, length);
        return;
    case Signature('T', 'F'):
        Times(e, length);
        return;
    case Signature('C', 'L'):
        if (length < CL_LENGTH) {
            Fault(FormatText(LoadText(IDS_RR_LENGTH_A), {"CL", std::to_string(length)}));
            return;
        }
        m_rock->bChildLink = true;
        m_rock->nChildLink = Both32(e, CL_LOCATION, name, "Location of the Child Directory");
        return;
    case Signature('P', 'L'):
        return;  // the parent of a relocated folder: its place is known from CL
    case Signature('R', 'E'):
        m_rock->bRelocated = true;
        return;
    case Signature('P', 'N'):
        r.Note(LoadText(IDS_RR_NOTE_PN));
        return;
    case Signature('S', 'F'):
        r.Note(LoadText(IDS_RR_NOTE_SF));
        return;
    case Signature('Z', 'F'):
        r.Note(LoadText(IDS_RR_NOTE_ZF));
        return;
    default:
        m_unknown.push_back(name);
        return;
    }
}

// SL: component records, joined by "/"; a component with SLC_CONTINUE
// continues in the next one, also across entries.
void CSystemUseReading::Link(const uint8_t* e, unsigned length)
{
    m_rock->bLink = true;
    CString& target = m_rock->strTarget;
    unsigned at = SL_COMPONENT_AREA;
    while (at + SLC_CONTENT <= length) {
        const uint8_t flags = e[at + SLC_FLAGS];
        const unsigned len = e[at + SLC_LEN];
        if (at + SLC_CONTENT + len > length) {
            Fault(LoadText(IDS_RR_SL_COMPONENT));
            return;
        }
        CString text;
        if (flags & SLC_CURRENT)
            text = ".";
        else if (flags & SLC_PARENT)
            text = "..";
        else if (flags & (SLC_VOLROOT | SLC_HOST))
            r.Note(LoadText(IDS_RR_NOTE_SL_ROOT));
        else
            text.assign(reinterpret_cast<const char*>(e + at + SLC_CONTENT), len);
        if (flags & (SLC_ROOT | SLC_VOLROOT | SLC_HOST)) {
            target = "/";
        } else if (!m_bLinkStarted) {
            target = text;
        } else if (m_bJoinNext) {
            target += text;
        } else {
            if (target != "/")
                target += "/";
            target += text;
        }
        m_bLinkStarted = true;
        m_bJoinNext = (flags & SLC_CONTINUE) != 0;
        at += SLC_CONTENT + len;
    }
}

void CSystemUseReading::Times(const uint8_t* e, unsigned length)
{
    if (length < unsigned(TF_TIME_STAMPS)) {
        Fault(FormatText(LoadText(IDS_RR_LENGTH_A), {"TF", std::to_string(length)}));
        return;
    }
    m_bTimes = true;
    const uint8_t flags = e[TF_FLAGS];
    const unsigned size = (flags & TF_LONG_FORM) ? TF_LONG_SIZE : TF_SHORT_SIZE;
    // RRIP 4.1.6: one time stamp for each of the flags' first seven bits.
    unsigned stamps = 0;
    for (unsigned bit = 0; bit < TF_STAMP_KINDS; ++bit)
        stamps += (flags >> bit) & 1u;
    if (TF_TIME_STAMPS + stamps * size != length) {
        const CString need = std::to_string(TF_TIME_STAMPS + stamps * size);
        Fault(stamps == 1 ? FormatText(LoadText(IDS_RR_TF_LENGTH_ONE), {std::to_string(length), need})
                          : FormatText(LoadText(IDS_RR_TF_LENGTH), {std::to_string(length), std::to_string(stamps), need}));
        if (TF_TIME_STAMPS + stamps * size > length)
            return;
    }
    static const char* const KIND_NAMES[TF_STAMP_KINDS] = {"CREATION", "MODIFY",     "ACCESS",   "ATTRIBUTES",
                                                           "BACKUP",   "EXPIRATION", "EFFECTIVE"};
    unsigned at = TF_TIME_STAMPS;
    for (unsigned bit = 0; bit < TF_STAMP_KINDS; ++bit) {
        if (!(flags & (1u << bit)))
            continue;
        const CString wrong = (flags & TF_LONG_FORM) ? CheckVolumeDate(e + at) : CheckRecordingDate(e + at);
        if (!wrong.empty())
            Fault(FormatText(LoadText(IDS_RR_TF_DATE), {KIND_NAMES[bit], wrong}));
        const ImageTime t = (flags & TF_LONG_FORM) ? LongDate(e + at) : RecordingDate(e + at);
        switch (1u << bit) {
        case TF_CREATION: m_rock->creation = t; break;
        case TF_MODIFY: m_rock->modify = t; break;
        case TF_ACCESS: m_rock->access = t; break;
        case TF_ATTRIBUTES: m_rock->change = t; break;
        default: break;  // backup, expiration, effective
        }
        at += size;
    }
}

void CSystemUseReading::Finish()
{
    // SUSP 5.5 asks a reader to pass over the entries it does not know.
    for (const CString& name : m_unknown)
        r.Note(FormatText(LoadText(IDS_RR_NOTE_UNKNOWN), {EscapeControlCharacters(name)}));
    // RRIP 4.1.1: each record of a Rock Ridge volume has its PX.
    if (m_bAnyRockRidgeEntry && !m_rock->bPosix && r.m_bRockRidgeExtension)
        Fault(LoadText(IDS_RR_NO_PX));
    // An entry of no known signature where a record lacks what the root's
    // "." record of a Rock Ridge volume holds (ER, SUSP 5.5) or what every
    // writer gives each record beside PX (TF; NM in a named record): the
    // missing entry's signature was damaged, and readers lose that field.
    if (!m_unknown.empty() && m_bAnyRockRidgeEntry && !m_bStopped) {
        const char* lost = nullptr;
        if (m_record == SU_ROOT_SELF && !m_bExtension)
            lost = "ER";
        else if (r.m_bRockRidgeExtension && m_rock->bPosix && !m_bTimes)
            lost = "TF";
        else if (r.m_bRockRidgeExtension && m_rock->bPosix && m_record == SU_NAMED && !m_rock->bName)
            lost = "NM";
        if (lost)
            Fault(FormatText(LoadText(IDS_RR_ENTRY_LOST), {lost, EscapeControlCharacters(m_unknown.front())}));
    }
    // RRIP 1.12, 4: the root's ER names the Rock Ridge extension.
    if (m_record == SU_ROOT_SELF && m_bExtension && !r.m_bRockRidgeExtension && m_bAnyRockRidgeEntry &&
        !m_strOtherExtension.empty())
        Fault(FormatText(LoadText(IDS_RR_ER_NOT_ROCK_RIDGE), {EscapeControlCharacters(m_strOtherExtension)}));
    // RRIP 4.1.4: a name flagged to continue goes on in the next NM entry.
    if (m_bNameContinues)
        Fault(LoadText(IDS_RR_NAME_CONTINUES));
    if (m_rock->bLink && m_rock->bPosix && (m_rock->nMode & 0170000) != 0120000)
        Fault(LoadText(IDS_RR_SL_NOT_LINK));
}

}  // namespace

bool FindSuspIndicator(const uint8_t* area, size_t length, unsigned* skip)
{
    if (length < SP_LENGTH || area[0] != 'S' || area[1] != 'P' || area[SUE_LENGTH] < SP_LENGTH ||
        area[SP_CHECK_BYTES] != SP_CHECK_BYTE_1 || area[SP_CHECK_BYTES + 1] != SP_CHECK_BYTE_2)
        return false;
    *skip = area[SP_LEN_SKP];
    return true;
}

bool OpensWithSystemUseEntry(const uint8_t* area, size_t length)
{
    return length >= SUE_HEAD_SIZE && IsKnown(Signature(char(area[0]), char(area[1]))) &&
           area[SUE_VERSION] == SUE_ENTRY_VERSION && area[SUE_LENGTH] >= SUE_HEAD_SIZE && area[SUE_LENGTH] <= length;
}

void ReadSystemUse(CImageReader& reader, const uint8_t* area, size_t length, const std::function<CString()>& where,
                   ImageRockRidge* rock, SystemUseRecord record)
{
    CSystemUseReading reading(reader, where, rock, record);
    reading.Area(area, length);
    reading.Finish();
}

namespace {

bool IsSpecial(uint32_t mode)
{
    const uint32_t type = mode & 0170000;
    return type == 0010000 || type == 0140000 || type == 0020000 || type == 0060000;  // FIFO, socket, devices
}

}  // namespace

void BuildRockRidgeHierarchy(CImageReader& reader, ImageHierarchy& iso)
{
    // The relocation: CL placeholders name folders by their extent; the
    // folders there carry RE.
    std::map<uint32_t, int32_t> folderAt;
    for (size_t i = 0; i < iso.nodes.size(); ++i)
        if (iso.nodes[i].bDirectory)
            folderAt.emplace(iso.nodes[i].nDirSector, int32_t(i));
    size_t relocated = 0;
    for (size_t i = 0; i < iso.nodes.size(); ++i) {
        ImageNode& n = iso.nodes[i];
        if (n.pRock && n.pRock->bRelocated && n.bDirectory)
            n.bRelocation = true;
        if (!n.pRock || !n.pRock->bChildLink)
            continue;
        auto it = folderAt.find(n.pRock->nChildLink);
        const ImageNode* target = it == folderAt.end() ? nullptr : &iso.nodes[size_t(it->second)];
        if (target == nullptr || !target->pRock || !target->pRock->bRelocated) {
            reader.ProblemAt(HIER_ROCK_RIDGE, [&] { return reader.PathOf(iso, int32_t(i)); },
                           FormatText(LoadText(IDS_RR_CL_NOWHERE), {std::to_string(n.pRock->nChildLink)}));
            continue;
        }
        n.nRelocatedFolder = it->second;
        ++relocated;
    }
    // A folder that holds nothing but relocated folders is the relocation's.
    for (size_t i = 1; i < iso.nodes.size(); ++i) {
        ImageNode& n = iso.nodes[i];
        if (!n.bDirectory || n.children.empty() || n.bRelocation)
            continue;
        bool all = true;
        for (int32_t c : n.children)
            all = all && iso.nodes[size_t(c)].bRelocation;
        n.bRelocation = all;
    }
    if (relocated)
        reader.Note(FormatText(LoadText(IDS_RR_NOTE_RELOCATED), {std::to_string(relocated)}));

    ImageHierarchy rr;
    rr.nKind = HIER_ROCK_RIDGE;
    ImageNode root = iso.nodes[0];
    root.children.clear();
    if (root.pRock && root.pRock->modify.bValid)
        root.time = root.pRock->modify;
    rr.nodes.push_back(std::move(root));
    // ISO node, Rock Ridge node; each ISO folder is entered once.
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    std::set<int32_t> entered{0};
    while (!stack.empty()) {
        const auto [isoIndex, rrIndex] = stack.back();
        stack.pop_back();
        const ImageChildList children = iso.nodes[size_t(isoIndex)].children;
        for (int32_t c : children) {
            const ImageNode& record = iso.nodes[size_t(c)];
            if (record.bRelocation)
                continue;
            // The node whose contents stand here: the relocated folder for a CL.
            const int32_t source = record.nRelocatedFolder >= 0 ? record.nRelocatedFolder : c;
            ImageNode node = iso.nodes[size_t(source)];
            node.children.clear();
            node.nParent = rrIndex;
            node.bRelocation = false;
            node.nRelocatedFolder = -1;
            // The name and the link come from the record in this folder; the
            // attributes from the folder's own record where it was moved.
            const ImageRockRidge* here = record.pRock;
            if (here && here->bName)
                node.name = reader.m_names.Add(MultiByteToUtf16(here->strName));
            if (record.nRelocatedFolder >= 0) {
                node.bDirectory = true;
                if (!node.pRock && record.pRock)
                    node.pRock = record.pRock;
            }
            const ImageRockRidge* rock = node.pRock;
            if (rock && rock->modify.bValid)
                node.time = rock->modify;
            if (rock && rock->bLink) {
                node.bSymlink = true;
                node.bDirectory = false;
                node.nSize = 0;
                node.extents = ImageExtentList();
            } else if (rock && rock->bPosix && !node.bDirectory && IsSpecial(rock->nMode)) {
                node.bSpecial = true;
                node.nSize = 0;
                node.extents = ImageExtentList();
            }
            const int32_t index = int32_t(rr.nodes.size());
            const bool descend = node.bDirectory;
            rr.nodes.push_back(std::move(node));
            rr.nodes[size_t(rrIndex)].children.push_back(index);
            if (descend) {
                if (entered.insert(source).second)
                    stack.push_back({source, index});
                else
                    reader.ProblemAt(HIER_ROCK_RIDGE, [&] { return reader.PathOf(rr, index); },
                                   LoadText(IDS_RR_RELOCATED_TWICE));
            }
        }
    }
    reader.m_hierarchies.push_back(std::move(rr));
}

void MarkStandInsOfRockRidgeLinks(CImageReader& reader)
{
    const ImageHierarchy* rr = reader.Find(HIER_ROCK_RIDGE);
    if (rr == nullptr)
        return;
    bool any = false;
    for (const ImageNode& n : rr->nodes)
        any = any || n.bSymlink || n.bSpecial;
    if (!any)
        return;
    for (ImageHierarchy& other : reader.m_hierarchies) {
        if (other.nKind != HIER_JOLIET && other.nKind != HIER_UDF)
            continue;
        // Folders of both, walked by their names.
        std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
        std::map<std::u16string_view, int32_t> theirs;
        while (!stack.empty()) {
            const auto [otherFolder, rrFolder] = stack.back();
            stack.pop_back();
            theirs.clear();
            for (int32_t c : rr->nodes[size_t(rrFolder)].children)
                theirs.emplace(rr->nodes[size_t(c)].name.View(), c);
            for (int32_t c : other.nodes[size_t(otherFolder)].children) {
                ImageNode& n = other.nodes[size_t(c)];
                auto it = theirs.find(n.name.View());
                if (it == theirs.end())
                    continue;
                const ImageNode& m = rr->nodes[size_t(it->second)];
                if (n.bDirectory && m.bDirectory)
                    stack.push_back({c, it->second});
                else if (!n.bDirectory && !n.bSymlink && n.nSize == 0 && (m.bSymlink || m.bSpecial))
                    n.bSpecial = true;
            }
        }
    }
}
