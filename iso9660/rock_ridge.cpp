// SUSP and RRIP entries, and their sharing out between a directory record
// and the continuation areas of its folder.
#include "iso9660/rock_ridge.h"

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "core/image_plan.h"
#include "core/link_target.h"
#include "core/sector_map.h"
#include "iso9660/iso_date.h"
#include "platform/check.h"
#include "platform/clock.h"

// Builds the Rock Ridge entries of a directory record and decides where each one lands.
// ComposeEntries chooses the entries for a node and hands them to an output object, either a
// CSystemUseEntries, which keeps every entry's end so that PlaceSystemUse can share them out, or
// an EntryWriter, which writes them in one run. RockRidgeLength and MeasureRockRidge repeat the
// same choices without composing, so a change to the entries must be made in all three. An
// EntryMemo carries converted stamps and the last TF and PX entries from one record to the next.
const char RRIP_EXT_ID[] = "IEEE_P1282";
const char RRIP_EXT_DES[] = "THE IEEE P1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
const char RRIP_EXT_SRC[] = "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE P1282 SPECIFICATION.";

namespace {

void PutHead(uint8_t* dest, char c1, char c2, unsigned length)
{
    // The length field is a single byte, and readers step from entry to entry by it, so a longer
    // entry must be split before it gets here.
    INTERNAL_CHECK(length <= SUE_MAX_LENGTH);
    dest[SUE_SIGNATURE_WORD] = uint8_t(c1);
    dest[SUE_SIGNATURE_WORD + 1] = uint8_t(c2);
    dest[SUE_LENGTH] = uint8_t(length);
    dest[SUE_VERSION] = SUE_ENTRY_VERSION;
}

// The recording date of a time stamp at dest, converted once while the memo
// holds it.
void PutStamp(uint8_t* dest, CTime time, CSystemUseEntries::EntryMemo& memo)
{
    // The stored bytes depend on the time zone, so a change of zone drops all the stamps held.
    if (memo.nZoneMinutes != g_nTimeZoneMinutes) {
        memo.nStamps = memo.nNext = 0;
        memo.nZoneMinutes = g_nTimeZoneMinutes;
    }
    for (unsigned i = 0; i < memo.nStamps; ++i)
        if (memo.times[i] == time) {
            std::memcpy(dest, memo.bytes[i], ISO_RECORDING_DATE_SIZE);
            return;
        }
    // The slots are used as a ring: the first four different times fill slots 0 to 3, and a fifth
    // replaces slot 0. Slots below nStamps are therefore the filled ones.
    const unsigned slot = memo.nNext;
    memo.nNext = (slot + 1) % CSystemUseEntries::EntryMemo::STAMPS;
    if (memo.nStamps < CSystemUseEntries::EntryMemo::STAMPS)
        ++memo.nStamps;
    IsoDateFromTime(memo.bytes[slot], time);
    memo.times[slot] = time;
    std::memcpy(dest, memo.bytes[slot], ISO_RECORDING_DATE_SIZE);
}

// A TF entry as PutTfEntry writes it, its stamps through the memo.
unsigned PutTfEntryWith(uint8_t* dest, uint8_t flags, const CTime* times, CSystemUseEntries::EntryMemo& memo);

unsigned CountFlags(uint8_t flags)
{
    unsigned n = 0;
    // Visits bits 0 to 6 and stops at 0x80, which marks no stamp. Flags of 0x0E, for instance,
    // count 3.
    for (uint8_t bit = 1; bit & 0x7F; bit = uint8_t(bit << 1))
        n += (flags & bit) ? 1 : 0;
    return n;
}

}  // namespace

unsigned PutSpEntry(uint8_t* dest)
{
    if (dest) {
        PutHead(dest, 'S', 'P', SP_LENGTH);
        dest[SP_CHECK_BYTES] = SP_CHECK_BYTE_1;
        dest[SP_CHECK_BYTES + 1] = SP_CHECK_BYTE_2;
        dest[SP_LEN_SKP] = 0;
    }
    return SP_LENGTH;
}

unsigned PutCeEntry(uint8_t* dest, uint32_t block, uint32_t offset, uint32_t length)
{
    if (dest) {
        PutHead(dest, 'C', 'E', CE_LENGTH);
        PutBoth32(dest + CE_BLOCK_LOCATION, block);
        PutBoth32(dest + CE_OFFSET, offset);
        PutBoth32(dest + CE_LENGTH_OF_CONTINUATION_AREA, length);
    }
    return CE_LENGTH;
}

unsigned PutErEntry(uint8_t* dest)
{
    const unsigned id = unsigned(std::strlen(RRIP_EXT_ID));
    const unsigned des = unsigned(std::strlen(RRIP_EXT_DES));
    const unsigned src = unsigned(std::strlen(RRIP_EXT_SRC));
    // The texts take 10, 73 and 94 bytes, 177 together, stored without terminators. With the fixed
    // part in front they must fit one entry, as ER is not split here; PutHead checks the sum.
    const unsigned length = ER_EXT_ID + id + des + src;
    if (dest) {
        PutHead(dest, 'E', 'R', length);
        dest[ER_LEN_ID] = uint8_t(id);
        dest[ER_LEN_DES] = uint8_t(des);
        dest[ER_LEN_SRC] = uint8_t(src);
        dest[ER_EXT_VER] = RRIP_EXT_VER;
        std::memcpy(dest + ER_EXT_ID, RRIP_EXT_ID, id);
        std::memcpy(dest + ER_EXT_ID + id, RRIP_EXT_DES, des);
        std::memcpy(dest + ER_EXT_ID + id + des, RRIP_EXT_SRC, src);
    }
    return length;
}

unsigned PutPxEntry(uint8_t* dest, uint32_t mode, uint32_t links, uint32_t uid, uint32_t gid, uint32_t serial)
{
    if (dest) {
        PutHead(dest, 'P', 'X', PX_LENGTH);
        PutBoth32(dest + PX_FILE_MODE, mode);
        PutBoth32(dest + PX_FILE_LINKS, links);
        PutBoth32(dest + PX_FILE_USER_ID, uid);
        PutBoth32(dest + PX_FILE_GROUP_ID, gid);
        PutBoth32(dest + PX_FILE_SERIAL_NUMBER, serial);
    }
    return PX_LENGTH;
}

// Uses a fresh memo, so nothing is reused from earlier calls; callers that write many records pass
// their own memo to PutTfEntryWith.
unsigned PutTfEntry(uint8_t* dest, uint8_t flags, const CTime* times)
{
    CSystemUseEntries::EntryMemo memo;
    return PutTfEntryWith(dest, flags, times, memo);
}

namespace {

unsigned PutTfEntryWith(uint8_t* dest, uint8_t flags, const CTime* times, CSystemUseEntries::EntryMemo& memo)
{
    INTERNAL_CHECK(!(flags & TF_LONG_FORM));
    const unsigned count = CountFlags(flags);
    const unsigned length = TF_TIME_STAMPS + count * ISO_RECORDING_DATE_SIZE;
    // Measuring returns before times or the memo is touched, so it cannot disturb what the last
    // write left there.
    if (!dest)
        return length;
    // Records side by side often carry the same times: the last entry again.
    CSystemUseEntries::EntryMemo::LastTf& last = memo.last;
    // The length is compared first: it fails for an empty memo, whose nLength is 0, and it keeps
    // std::equal within the four times stored. The zone test is needed because the bytes hold
    // converted local times.
    if (last.nLength == length && last.flags == flags && memo.nZoneMinutes == g_nTimeZoneMinutes &&
        std::equal(times, times + count, last.times)) {
        std::memcpy(dest, last.bytes, length);
        return length;
    }
    PutHead(dest, 'T', 'F', length);
    dest[TF_FLAGS] = flags;
    for (unsigned i = 0; i < count; ++i)
        PutStamp(dest + TF_TIME_STAMPS + i * ISO_RECORDING_DATE_SIZE, times[i], memo);
    static_assert(sizeof last.bytes >= TF_TIME_STAMPS + 4 * ISO_RECORDING_DATE_SIZE, "room for four stamps");
    INTERNAL_CHECK(count <= 4);
    // The entry is saved after PutStamp has brought the memo's zone up to date, so the saved bytes
    // and nZoneMinutes belong together.
    std::memcpy(last.bytes, dest, length);
    std::copy(times, times + count, last.times);
    last.flags = flags;
    last.nLength = length;
    return length;
}

}  // namespace

unsigned PutNmEntries(uint8_t* dest, std::string_view name)
{
    unsigned total = 0;
    // The body runs at least once, so an empty name still gets one NM entry without content. A
    // name of exactly NM_MAX_CONTENT bytes gives one entry, and one byte more gives two.
    do {
        const size_t part = name.size() < NM_MAX_CONTENT ? name.size() : NM_MAX_CONTENT;
        const unsigned length = NM_NAME_CONTENT + unsigned(part);
        if (dest) {
            uint8_t* entry = dest + total;
            PutHead(entry, 'N', 'M', length);
            entry[NM_FLAGS] = part < name.size() ? NM_CONTINUE : 0;
            std::memcpy(entry + NM_NAME_CONTENT, name.data(), part);
        }
        total += length;
        name.remove_prefix(part);
    } while (!name.empty());
    return total;
}

// Lengths and positions are tracked the same way with and without dest, so a measuring call and a
// writing call split the target at the same places. Offsets in nameAt and nameEnd count from the
// start of the open entry.
unsigned PutSlEntries(uint8_t* dest, std::string_view target)
{
    unsigned total = 0;                        // bytes of the entries closed so far
    unsigned entryLength = SL_COMPONENT_AREA;  // of the open entry
    // The last record of the open entry that ends a name (0: none), and
    // where it ends; after it come only records without content.
    unsigned nameAt = 0;
    unsigned nameEnd = 0;
    auto close = [&](bool last) {
        if (dest) {
            uint8_t* entry = dest + total;
            PutHead(entry, 'S', 'L', entryLength);
            entry[SL_FLAGS] = last ? 0 : SL_CONTINUE;
        }
        total += entryLength;
        entryLength = SL_COMPONENT_AREA;
        // The recorded name lies in the entry just closed and can no longer be split from the new
        // one.
        nameAt = 0;
    };
    auto put = [&](uint8_t flags, std::string_view content) {
        if (dest) {
            uint8_t* record = dest + total + entryLength;
            record[SLC_FLAGS] = flags;
            record[SLC_LEN] = uint8_t(content.size());
            if (!content.empty())  // ROOT, CURRENT and PARENT carry no content (and no pointer)
                std::memcpy(record + SLC_CONTENT, content.data(), content.size());
        }
        // Only the record that finishes a name counts. One with SLC_CONTINUE already runs on into
        // the next entry, which is opened right after it.
        if (!content.empty() && !(flags & SLC_CONTINUE)) {
            nameAt = entryLength;
            nameEnd = entryLength + SLC_CONTENT + unsigned(content.size());
        }
        entryLength += SLC_CONTENT + unsigned(content.size());
    };
    // One component record, split over entries where it does not fit.
    auto component = [&](uint8_t flags, std::string_view content) {
        for (;;) {
            const unsigned room = SUE_MAX_LENGTH - entryLength;
            if (SLC_CONTENT + content.size() <= room) {
                put(flags, content);
                return;
            }
            // A split needs room for the record head and at least one byte of content. The part is
            // always shorter than the content, because the whole did not fit, so a remainder is
            // left for the next entry.
            if (!content.empty() && room > unsigned(SLC_CONTENT)) {
                const size_t part = room - SLC_CONTENT;
                put(uint8_t(flags | SLC_CONTINUE), content.substr(0, part));
                close(false);
                content.remove_prefix(part);
                continue;
            }
            // Closing resets the room, so the next pass either fits the component or splits it.
            if (!nameAt) {
                close(false);  // no name to part in this entry
                continue;
            }
            // The entry would end between two components. P1282 puts a "/"
            // there (the component without CONTINUE has ended), but not
            // every reader does (libarchive joins the two). So the entry
            // ends inside the last name instead, which every reader joins:
            // the name continues (SLC_CONTINUE) into an empty record that
            // opens the next entry, and the records without content after
            // it (CURRENT, PARENT) move there too.
            uint8_t moved[SUE_MAX_LENGTH / SLC_CONTENT];
            // The records after the name are bare heads of SLC_CONTENT bytes each. With two-byte
            // heads, nameEnd 250 and entryLength 254 give a count of 2.
            const unsigned count = (entryLength - nameEnd) / SLC_CONTENT;
            // The flags must be saved before close and put run: the next entry starts at nameEnd,
            // over the very records being moved.
            if (dest) {
                dest[total + nameAt + SLC_FLAGS] |= SLC_CONTINUE;
                for (unsigned i = 0; i < count; ++i)
                    moved[i] = dest[total + nameEnd + i * SLC_CONTENT + SLC_FLAGS];
            }
            entryLength = nameEnd;
            close(false);
            // The empty record without SLC_CONTINUE ends the name carried over. It leaves nameAt
            // at 0, so this step cannot repeat for the same name; the loop then tries the
            // component again.
            put(0, std::string_view());
            for (unsigned i = 0; i < count; ++i)
                put(dest ? moved[i] : 0, std::string_view());
        }
    };
    ForEachLinkComponent(target, [&](LinkComponent kind, std::string_view name) {
        component(kind == LinkComponent::ROOT      ? SLC_ROOT
                  : kind == LinkComponent::CURRENT ? SLC_CURRENT
                  : kind == LinkComponent::PARENT  ? SLC_PARENT
                                                   : 0,
                  name);
        return true;
    });
    // The last entry is closed here without SL_CONTINUE. A target with no components still yields
    // one SL entry, with an empty component area.
    close(true);
    return total;
}

// The pointer holds only until m_bytes grows again, so the entry has to be written before the next
// Append.
uint8_t* CSystemUseEntries::Append(unsigned length)
{
    const size_t at = m_bytes.size();
    m_bytes.resize(at + length);
    return m_bytes.data() + at;
}

// One put may write several entries, so the run is walked by the length bytes just written. If 300
// bytes follow 40 and hold entries of 255 and 45, the ends recorded are 295 and 340.
void CSystemUseEntries::Split(size_t end, unsigned length)
{
    size_t at = end - length;
    while (at < end) {
        const unsigned entry = m_bytes[at + SUE_LENGTH];
        // A length of zero would keep the loop from advancing, and one past the end would read
        // outside the run.
        INTERNAL_CHECK(entry >= unsigned(SUE_HEAD_SIZE) && at + entry <= end);
        at += entry;
        m_ends.push_back(uint32_t(at));
    }
}

// The position of an area depends on space.nUsed, which grows from call to call. Measuring and
// writing a folder must therefore go through its records in the same order to arrive at the same
// locations. When the entries do not all fit, room must hold at least a CE entry, which is placed
// even if nothing else fits.
unsigned PlaceSystemUse(const CSystemUseEntries& entries, unsigned room, uint8_t* record, ContinuationSpace& space)
{
    // With room even, rounding the used length up to even can never exceed it: 219 bytes in a room
    // of 221 become 220, the usable limit.
    room &= ~1u;
    const size_t count = entries.Count();
    const unsigned total = entries.TotalLength();
    auto copy = [&](uint8_t* dest, size_t i) {
        if (dest)
            std::memcpy(dest, entries.Entry(i), entries.Length(i));
        return entries.Length(i);
    };
    // The pad byte after an odd length is zero.
    auto padded = [&](unsigned used) {
        if (record && (used & 1))
            record[used] = 0;
        return (used + 1) & ~1u;
    };
    if (total <= room) {
        unsigned used = 0;
        for (size_t i = 0; i < count; ++i)
            used += copy(record ? record + used : nullptr, i);
        return padded(used);
    }

    // The record: the entries that fit before a CE entry.
    size_t next = 0;
    unsigned used = 0;
    // Entries keep their order: the first that does not fit ends the record's part, even if a
    // later one is shorter. As the total exceeds room, at least one entry is left over, so the CE
    // space reserved below is always put to use.
    while (next < count && used + entries.Length(next) + CE_LENGTH <= room) {
        used += copy(record ? record + used : nullptr, next);
        ++next;
    }
    // Only the place is kept for now; the entry is written once the position and length of the
    // area it points to are known.
    uint8_t* ce = record ? record + used : nullptr;
    used += CE_LENGTH;

    // The areas: each takes the entries that fit one sector with room for
    // the CE entry of the next area, the last one all it can.
    while (next < count) {
        size_t end = next;
        unsigned length = 0;
        while (end < count) {
            // The last entry needs no CE entry behind it, so it may use the bytes that the others
            // must leave free.
            const bool last = end + 1 == count;
            if (length + entries.Length(end) + (last ? 0 : CE_LENGTH) > SECTOR_SIZE)
                break;
            length += entries.Length(end);
            ++end;
        }
        INTERNAL_CHECK(end > next);  // an entry is at most 255 bytes
        const bool more = end < count;
        const unsigned areaLength = length + (more ? CE_LENGTH : 0);
        uint64_t at = space.nUsed;
        // With 2048-byte sectors, an area of 100 bytes at 2000 would end at 2100, so it moves to
        // 2048 and nUsed becomes 2148. An area that ends exactly at the boundary stays.
        if (at % SECTOR_SIZE + areaLength > SECTOR_SIZE)
            at = SectorsFor(at) * SECTOR_SIZE;
        space.nUsed = at + areaLength;
        // Fills the place kept in the record or in the previous area. When only measuring, ce is
        // null and nothing is written, but space has still advanced.
        PutCeEntry(ce, uint32_t(space.nFirstSector + at / SECTOR_SIZE), uint32_t(at % SECTOR_SIZE), areaLength);
        uint8_t* area = space.pBuffer ? space.pBuffer + at : nullptr;
        unsigned offset = 0;
        for (size_t i = next; i < end; ++i)
            offset += copy(area ? area + offset : nullptr, i);
        // The next area's CE entry goes behind this area's entries, in bytes that areaLength
        // already counts.
        ce = area ? area + offset : nullptr;
        next = end;
    }
    // Only the record's part is padded; areas follow one another without padding.
    return padded(used);
}

namespace {

uint32_t PosixTypeOf(const CFileEntry& node)
{
    return node.m_bDirectory ? POSIX_TYPE_DIRECTORY : node.IsSymlink() ? POSIX_TYPE_LINK : POSIX_TYPE_REGULAR;
}

}  // namespace

// ComposeEntries works out the same mode inline, from the RecordedPosix it also needs for the
// owners, so the two expressions must stay alike.
uint32_t RockRidgeMode(const CFileEntry& node, bool rational)
{
    return PosixTypeOf(node) |
           RecordedPosixOf(node, rational ? POSIX_RECORD_RATIONAL : POSIX_RECORD_AS_FOUND).nPermissions;
}

namespace {

// Writes each entry at the end of the ones before it.
struct EntryWriter {
    // Must not be null: put is called once, to write, and null would make the first entry measure
    // only. Nothing checks the space left, so the caller provides RockRidgeLength bytes.
    uint8_t* pDest;
    unsigned nUsed = 0;
    template <class Put>
    void Add(Put put)
    {
        nUsed += put(pDest + nUsed);
    }
};

// The entries of a node's record, in order, into out (CSystemUseEntries or
// EntryWriter), the time stamps through memo.
template <class Out>
void ComposeEntries(Out& out, const CFileEntry& node, RockRidgeRecord record, bool rational,
                    CSystemUseEntries::EntryMemo& memo)
{
    // SUSP expects SP at the very start of the root's own record, so it is added before everything
    // else.
    if (record == RR_ROOT_SELF)
        out.Add([](uint8_t* dest) { return PutSpEntry(dest); });

    const PosixAttributes* posix = node.Posix();
    uint32_t links = 1;
    if (node.m_bDirectory) {
        // A folder counts its own name, its "." and the ".." of each subfolder: three subfolders
        // and five files give 2 + 3 = 5.
        links = 2;
        for (const CFileEntry* child : node.m_children)
            links += child->m_bDirectory ? 1 : 0;
    }
    const RecordedPosix recorded = RecordedPosixOf(node, rational ? POSIX_RECORD_RATIONAL : POSIX_RECORD_AS_FOUND);
    const uint32_t mode = PosixTypeOf(node) | recorded.nPermissions;  // RockRidgeMode
    out.Add([&](uint8_t* dest) {
        if (!dest)
            return PX_LENGTH;
        CSystemUseEntries::EntryMemo::LastPx& last = memo.px;
        // The serial number is left out of the comparison because it is rewritten after the copy;
        // every other field of the entry must be compared here, or a stale value would be
        // repeated.
        if (last.bValid && last.nMode == mode && last.nLinks == links && last.nUid == recorded.nUid &&
            last.nGid == recorded.nGid) {
            std::memcpy(dest, last.bytes, PX_LENGTH);
            PutBoth32(dest + PX_FILE_SERIAL_NUMBER, node.m_nUniqueId);
            return PX_LENGTH;
        }
        const unsigned length = PutPxEntry(dest, mode, links, recorded.nUid, recorded.nGid, node.m_nUniqueId);
        last = {true, mode, links, recorded.nUid, recorded.nGid, {}};
        std::memcpy(last.bytes, dest, PX_LENGTH);
        return length;
    });

    CTime times[4];
    uint8_t flags = 0;
    unsigned n = 0;
    // The stamps are added in the order of their flag bits, because the entry stores them without
    // labels. A known birth time gives four, otherwise there are three; a node without POSIX
    // attributes records only its modification time.
    if (posix) {
        // SOURCE_DATE_EPOCH looked up once for the build's records.
        if (!memo.bEpochRead) {
            memo.epoch = SourceDateEpoch::Read();
            memo.bEpochRead = true;
        }
        auto clamped = [&](CTime t) { return memo.epoch.Clamp(t); };
        if (posix->bBirthKnown) {
            flags |= TF_CREATION;
            times[n++] = clamped(posix->birthTime);
        }
        flags |= TF_MODIFY | TF_ACCESS | TF_ATTRIBUTES;
        times[n++] = clamped(posix->modifyTime);
        times[n++] = clamped(posix->accessTime);
        times[n++] = clamped(posix->changeTime);
    } else {
        flags = TF_MODIFY;
        times[n++] = node.m_time;
    }
    out.Add([&](uint8_t* dest) { return PutTfEntryWith(dest, flags, times, memo); });

    if (record == RR_NAMED) {
        out.Add([&](uint8_t* dest) { return PutNmEntries(dest, node.m_strName.view()); });
        if (node.IsSymlink() && posix)
            out.Add([&](uint8_t* dest) { return PutSlEntries(dest, posix->LinkTarget()); });
    }
    if (record == RR_ROOT_SELF)
        out.Add([](uint8_t* dest) { return PutErEntry(dest); });
}

}  // namespace

// CSystemUseEntries::Add calls each builder twice, first with null for the length, then to write.
// The builders must return the same length both times.
void ComposeRockRidge(CSystemUseEntries& out, const CFileEntry& node, RockRidgeRecord record, bool rational)
{
    out.Clear();
    ComposeEntries(out, node, record, rational, out.Memo());
}

// Adds neither a CE entry nor a pad byte, so it suits a record whose entries all fit;
// PlaceSystemUse handles the others.
unsigned WriteRockRidge(uint8_t* dest, const CFileEntry& node, RockRidgeRecord record, bool rational,
                        CSystemUseEntries::EntryMemo& memo)
{
    EntryWriter writer{dest};
    ComposeEntries(writer, node, record, rational, memo);
    return writer.nUsed;
}

// Needs no rational argument, since that changes the values recorded but not the length of an
// entry.
unsigned RockRidgeLength(const CFileEntry& node, RockRidgeRecord record)
{
    const PosixAttributes* posix = node.Posix();
    const unsigned stamps = posix ? (posix->bBirthKnown ? 4 : 3) : 1;
    unsigned length = PX_LENGTH + TF_TIME_STAMPS + stamps * ISO_RECORDING_DATE_SIZE;
    if (record == RR_ROOT_SELF)
        return length + PutSpEntry(nullptr) + PutErEntry(nullptr);
    if (record == RR_NAMED) {
        const size_t name = node.m_strName.view().size();
        // One NM entry for each NM_MAX_CONTENT bytes begun (one for no name).
        const size_t parts = name ? (name + NM_MAX_CONTENT - 1) / NM_MAX_CONTENT : 1;
        // Each part costs one NM head, and the division rounds up, so the sum matches what
        // PutNmEntries writes.
        length += unsigned(parts * NM_NAME_CONTENT + name);
        if (node.IsSymlink() && posix)
            length += PutSlEntries(nullptr, posix->LinkTarget());
    }
    return length;
}

// The lengths must be added in the order ComposeEntries uses, because PlaceSystemUse fills the
// record and the areas in that order. As no bytes are held, the result may be placed only with a
// null record and a null space.pBuffer.
void MeasureRockRidge(CSystemUseEntries& out, const CFileEntry& node, RockRidgeRecord record)
{
    out.Clear();
    if (record == RR_ROOT_SELF)
        out.AddLength(PutSpEntry(nullptr));
    out.AddLength(PX_LENGTH);
    const PosixAttributes* posix = node.Posix();
    const unsigned stamps = posix ? (posix->bBirthKnown ? 4 : 3) : 1;
    out.AddLength(TF_TIME_STAMPS + stamps * ISO_RECORDING_DATE_SIZE);
    if (record == RR_NAMED) {
        // As PutNmEntries parts the name.
        size_t rest = node.m_strName.view().size();
        do {
            const size_t part = rest < NM_MAX_CONTENT ? rest : NM_MAX_CONTENT;
            out.AddLength(NM_NAME_CONTENT + unsigned(part));
            rest -= part;
        } while (rest);
        if (node.IsSymlink() && posix) {
            // The entries of a target part where its components fall: they
            // are built, and only their lengths kept.
            std::vector<uint8_t>& bytes = out.Scratch();
            // A first pass gives the size and a second fills it; the loop below then steps by the
            // length byte of each SL entry.
            bytes.resize(PutSlEntries(nullptr, posix->LinkTarget()));
            PutSlEntries(bytes.data(), posix->LinkTarget());
            for (size_t at = 0; at < bytes.size(); at += bytes[at + SUE_LENGTH])
                out.AddLength(bytes[at + SUE_LENGTH]);
        }
    }
    if (record == RR_ROOT_SELF)
        out.AddLength(PutErEntry(nullptr));
}
