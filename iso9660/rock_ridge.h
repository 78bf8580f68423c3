// System Use entries of the ISO 9660 directory records: the System Use
// Sharing Protocol (IEEE P1281, SUSP 1.12) and the Rock Ridge Interchange
// Protocol over it (IEEE P1282, RRIP 1.12). Offsets are bytes from the start
// of an entry. Each builder writes one entry (or, for NM and SL, the run of
// entries one name or link needs) and returns its length; with a null
// destination it only measures, by the same rule.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/framework.h"

class CFileEntry;

// SUSP 4.1 System Use Entry.
constexpr int SUE_SIGNATURE_WORD = 0;  // 2 bytes
constexpr int SUE_LENGTH = 2;          // of the whole entry
constexpr int SUE_VERSION = 3;
constexpr int SUE_HEAD_SIZE = 4;
constexpr unsigned SUE_MAX_LENGTH = 255;
constexpr uint8_t SUE_ENTRY_VERSION = 1;

// SUSP 5.3 SP, the SUSP indicator: first entry of the root's "." record.
constexpr int SP_CHECK_BYTES = 4;  // 0xBE 0xEF
constexpr int SP_LEN_SKP = 6;
constexpr unsigned SP_LENGTH = 7;
constexpr uint8_t SP_CHECK_BYTE_1 = 0xBE;
constexpr uint8_t SP_CHECK_BYTE_2 = 0xEF;

// SUSP 5.1 CE, the continuation area.
constexpr int CE_BLOCK_LOCATION = 4;                   // both-byte order
constexpr int CE_OFFSET = 12;                          // both-byte order
constexpr int CE_LENGTH_OF_CONTINUATION_AREA = 20;     // both-byte order
constexpr unsigned CE_LENGTH = 28;

// SUSP 5.5 ER, the extensions reference.
constexpr int ER_LEN_ID = 4;
constexpr int ER_LEN_DES = 5;
constexpr int ER_LEN_SRC = 6;
constexpr int ER_EXT_VER = 7;
constexpr int ER_EXT_ID = 8;  // then EXT_DES, then EXT_SRC

// RRIP 4.1.1 PX, POSIX file attributes.
constexpr int PX_FILE_MODE = 4;        // both-byte order, each field
constexpr int PX_FILE_LINKS = 12;
constexpr int PX_FILE_USER_ID = 20;
constexpr int PX_FILE_GROUP_ID = 28;
constexpr int PX_FILE_SERIAL_NUMBER = 36;
constexpr unsigned PX_LENGTH = 44;

// RRIP 4.1.6 TF, time stamps: the 7-byte form of ECMA-119 9.1.5.
constexpr int TF_FLAGS = 4;
constexpr int TF_TIME_STAMPS = 5;
constexpr uint8_t TF_CREATION = 0x01;
constexpr uint8_t TF_MODIFY = 0x02;
constexpr uint8_t TF_ACCESS = 0x04;
constexpr uint8_t TF_ATTRIBUTES = 0x08;
constexpr uint8_t TF_LONG_FORM = 0x80;  // never written: 17-byte dates

// RRIP 4.1.4 NM, the alternate name.
constexpr int NM_FLAGS = 4;
constexpr int NM_NAME_CONTENT = 5;
constexpr uint8_t NM_CONTINUE = 0x01;
constexpr unsigned NM_MAX_CONTENT = SUE_MAX_LENGTH - NM_NAME_CONTENT;

// RRIP 4.1.3 SL, the symbolic link, and its component records.
constexpr int SL_FLAGS = 4;
constexpr int SL_COMPONENT_AREA = 5;
constexpr uint8_t SL_CONTINUE = 0x01;
constexpr int SLC_FLAGS = 0;
constexpr int SLC_LEN = 1;
constexpr int SLC_CONTENT = 2;
constexpr uint8_t SLC_CONTINUE = 0x01;
constexpr uint8_t SLC_CURRENT = 0x02;
constexpr uint8_t SLC_PARENT = 0x04;
constexpr uint8_t SLC_ROOT = 0x08;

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
    void Clear()
    {
        m_bytes.clear();
        m_ends.clear();
    }
    size_t Count() const { return m_ends.size(); }
    unsigned Length(size_t i) const { return m_ends[i] - (i ? m_ends[i - 1] : 0); }
    const uint8_t* Entry(size_t i) const { return m_bytes.data() + (i ? m_ends[i - 1] : 0); }
    unsigned TotalLength() const { return m_ends.empty() ? 0 : m_ends.back(); }

private:
    // Room for length bytes at the end.
    uint8_t* Append(unsigned length);
    // Records the ends of the entries written in the last length bytes.
    void Split(size_t end, unsigned length);

    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_ends;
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

// The mode PX records for a node (type and permission bits).
uint32_t RockRidgeMode(const CFileEntry& node, bool rational);
