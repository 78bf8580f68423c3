// System Use entries of the ISO 9660 directory records: the System Use
// Sharing Protocol (IEEE P1281, SUSP 1.12) and the Rock Ridge Interchange
// Protocol over it (IEEE P1282, RRIP 1.12); the entries' fields are in
// iso9660/rock_ridge_fields.h. Each builder writes one entry (or, for NM
// and SL, the run of entries one name or link needs) and returns its
// length; with a null destination it only measures, by the same rule.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "iso9660/iso_date.h"
#include "iso9660/rock_ridge_fields.h"
#include "platform/clock.h"
#include "platform/framework.h"

class CFileEntry;

// The extension this image's entries follow, as ER names it.
extern const char RRIP_EXT_ID[];
extern const char RRIP_EXT_DES[];
extern const char RRIP_EXT_SRC[];
constexpr uint8_t RRIP_EXT_VER = 1;

unsigned PutSpEntry(uint8_t* dest);
unsigned PutCeEntry(uint8_t* dest, uint32_t block, uint32_t offset, uint32_t length);
unsigned PutErEntry(uint8_t* dest);
unsigned PutPxEntry(uint8_t* dest, uint32_t mode, uint32_t links, uint32_t uid, uint32_t gid, uint32_t serial);
// times: one per flag set in flags, in the order of the flags' bits.
unsigned PutTfEntry(uint8_t* dest, uint8_t flags, const CTime* times);
// The NM entries of a name: as many as it needs, each but the last with
// NM_CONTINUE.
unsigned PutNmEntries(uint8_t* dest, std::string_view name);
// The SL entries of a link target: "/" opens a root component, "." and ".."
// are current and parent components, empty components (doubled or final
// slashes) are dropped; a component that does not fit the rest of an entry
// continues in the next (SLC_CONTINUE), and every entry but the last has
// SL_CONTINUE.
unsigned PutSlEntries(uint8_t* dest, std::string_view target);

// The System Use entries of one directory record, in order, before they are
// shared out between the record and continuation areas.
class CSystemUseEntries {
public:
    // Appends the entries that put writes (put(dest) measures with null,
    // then writes), each counted on its own.
    template <class Put>
    void Add(Put put)
    {
        const unsigned length = put(nullptr);
        if (length) {
            put(Append(length));
            Split(m_bytes.size(), length);
        }
    }
    // Counts an entry of length bytes without its bytes: entries that are
    // only measured (MeasureRockRidge), whose Entry is never read.
    void AddLength(unsigned length) { m_ends.push_back(TotalLength() + length); }
    void Clear()
    {
        m_bytes.clear();
        m_ends.clear();
    }
    size_t Count() const { return m_ends.size(); }
    unsigned Length(size_t i) const { return m_ends[i] - (i ? m_ends[i - 1] : 0); }
    const uint8_t* Entry(size_t i) const { return m_bytes.data() + (i ? m_ends[i - 1] : 0); }
    unsigned TotalLength() const { return m_ends.empty() ? 0 : m_ends.back(); }

    // Kept across Clear, for the records composed with this object (a
    // folder's extent, as the writer builds it): SOURCE_DATE_EPOCH, looked
    // up once, the last few time stamps converted, with their bytes
    // (the entries of a folder mostly share a few times: modified, accessed,
    // changed), and the last TF and PX entries written (records side by side
    // mostly differ in the PX serial number only).
    struct EntryMemo {
        static constexpr unsigned STAMPS = 4;
        bool bEpochRead = false;
        SourceDateEpoch epoch;
        unsigned nStamps = 0;  // filled, up to STAMPS
        unsigned nNext = 0;    // the one replaced next
        int nZoneMinutes = 0;  // of the stamps held
        CTime times[STAMPS];
        uint8_t bytes[STAMPS][ISO_RECORDING_DATE_SIZE] = {};
        // The last TF entry written (in the zone of the stamps held).
        struct LastTf {
            unsigned nLength = 0;  // 0: none
            uint8_t flags = 0;
            CTime times[4];
            uint8_t bytes[5 + 4 * ISO_RECORDING_DATE_SIZE] = {};
        } last;
        struct LastPx {
            bool bValid = false;
            uint32_t nMode = 0, nLinks = 0, nUid = 0, nGid = 0;
            uint8_t bytes[PX_LENGTH] = {};
        } px;
    };
    EntryMemo& Memo() { return m_memo; }
    // Bytes a measuring caller may build into and drop.
    std::vector<uint8_t>& Scratch() { return m_scratch; }

private:
    // Room for length bytes at the end.
    uint8_t* Append(unsigned length);
    // Records the ends of the entries written in the last length bytes.
    void Split(size_t end, unsigned length);

    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_ends;
    EntryMemo m_memo;
    std::vector<uint8_t> m_scratch;
};

// The continuation areas of one folder's records, one extent of whole
// sectors: each area is put where the last one ended, or at the start of the
// next sector when it would cross a sector's end (a reader reads one area
// from one block).
struct ContinuationSpace {
    uint32_t nFirstSector = 0;
    uint64_t nUsed = 0;          // bytes of the extent taken so far
    uint8_t* pBuffer = nullptr;  // the extent's bytes; null: only measuring
};

// Shares the entries out: all of them in the record when they fit its room,
// else those that fit with a CE entry after them, and the rest in
// continuation areas (each of at most one sector, chained by CE entries).
// Writes the record's part at record and the areas into space.pBuffer where
// those are not null; returns the bytes the record holds, even.
unsigned PlaceSystemUse(const CSystemUseEntries& entries, unsigned room, uint8_t* record, ContinuationSpace& space);

// Which record of a node the entries are for: the root's "." (which opens
// with SP and ends with ER), any other "." or "..", or the node's own named
// record (NM, and SL for a link).
enum RockRidgeRecord { RR_ROOT_SELF, RR_DOT, RR_NAMED };

// The Rock Ridge of a node's record into out (emptied first): PX, TF, NM,
// SL as the record and the node call for. rational: owners 0, everything
// readable (folders searchable), no write bits.
void ComposeRockRidge(CSystemUseEntries& out, const CFileEntry& node, RockRidgeRecord record, bool rational);

// The same entries written one after the other at dest, their stamps
// through memo; returns their length.
unsigned WriteRockRidge(uint8_t* dest, const CFileEntry& node, RockRidgeRecord record, bool rational,
                        CSystemUseEntries::EntryMemo& memo);

// The bytes of those entries together (TotalLength of either).
unsigned RockRidgeLength(const CFileEntry& node, RockRidgeRecord record);

// The same entries measured only: out counts each entry ComposeRockRidge
// would put there, with its length, and holds no bytes (for planning, which
// needs only where the records and continuation areas end).
void MeasureRockRidge(CSystemUseEntries& out, const CFileEntry& node, RockRidgeRecord record);

// The mode PX records for a node (type and permission bits).
uint32_t RockRidgeMode(const CFileEntry& node, bool rational);
