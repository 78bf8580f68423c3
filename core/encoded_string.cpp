/*
 * Turns multibyte text into the byte forms that disc image structures hold, and stores many short
 * names cheaply. Fixed-width fields are filled in place. The encoded strings convert through
 * UTF-16, write high byte first into a buffer, and end it with two zero bytes that their length
 * leaves out. Names and UCS-2 strings can borrow memory from CTextBlocks instead of allocating, so
 * the blocks must outlive each borrower. A flag in the object or in the name's record tells which
 * case holds, and Release frees accordingly.
 */
#include "core/encoded_string.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <ostream>
#include <string>

#include "core/byte_fields.h"
#include "platform/check.h"
#include "platform/text.h"

namespace {

// OSTA CS0 compression ids (OSTA UDF 2.1.1): 8 bits or 16 bits per character.
constexpr int CS0_COMPRESSION_8 = 8;
constexpr int CS0_COMPRESSION_16 = 16;

// The UCS-2 padding unit of Joliet descriptor text fields.
constexpr uint8_t UCS2_PAD_HIGH = 0x00;
constexpr uint8_t UCS2_PAD_LOW = 0x20;

constexpr uint8_t TEXT_FIELD_PAD = 0x20;

// Converted lengths are held in an int; a text longer than that cannot be
// stored in any field of the formats anyway.
int ClampCount(size_t n)
{
    // The cap is 1073741821, so that 2 * n + 1, the size of a 16-bit d-string, still fits an int.
    return n > size_t(INT32_MAX / 2 - 2) ? INT32_MAX / 2 - 2 : int(n);
}

// A 16-bit unit stored high byte first that opens a surrogate pair.
bool IsHighSurrogate(const uint8_t* unit)
{
    // High surrogates are 0xD800 to 0xDBFF, so the first byte decides alone: U+1F600 is D8 3D DE
    // 00, and D8 matches while DE does not.
    return unit[0] >= 0xD8 && unit[0] <= 0xDB;
}

}  // namespace

uint32_t SwapBytes32(uint32_t v)
{
    // 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

uint16_t SwapBytes16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

int SetTextField(uint8_t* dest, int width, const CString& text)
{
    if (width <= 0)
        return 0;
    // Padding the whole width first leaves the copy to overwrite just the front. No terminating
    // zero is written.
    std::memset(dest, TEXT_FIELD_PAD, size_t(width));
    int n = int(std::min(size_t(width), text.size()));
    std::memcpy(dest, text.data(), size_t(n));
    return n;
}

void SetUcs2Field(uint8_t* dest, int width, const CString& text)
{
    if (width <= 0)
        return;
    CUcs2String ucs2(text);
    // Works in whole units, so an odd width leaves its last byte to the line after the loop.
    for (int i = 0; i < width / 2; ++i) {
        dest[2 * i] = UCS2_PAD_HIGH;
        dest[2 * i + 1] = UCS2_PAD_LOW;
    }
    dest[width - 1] = 0;
    int n = std::min(ucs2.GetByteLength(), width);
    // The index n / 2 - 1 is that of the last whole unit kept. With width 6 and the units 0041
    // 0042 D83D DE00, n starts at 6, the unit at index 2 is a high surrogate, and n drops to 4.
    if (n < ucs2.GetByteLength() && n >= 2 && IsHighSurrogate(ucs2.GetBuffer() + 2 * (n / 2 - 1)))
        n = 2 * (n / 2 - 1);  // never half of a surrogate pair
    if (n > 0)
        std::memcpy(dest, ucs2.GetBuffer(), size_t(n));
    // Skipped when fewer than two bytes remain after the text. For "A" in a width of 8 the field
    // ends up as 00 41 00 00 00 20 00 00.
    if (n + 1 < width) {
        dest[n] = 0;
        dest[n + 1] = 0;
    }
}

// --- CTextBlocks -----------------------------------------------------------

uint8_t* CTextBlocks::Take(size_t bytes)
{
    bytes = (bytes + 1) & ~size_t(1);  // 16-bit units stay aligned
    // Requests above 16 KiB get their own allocation and leave the current block alone, so less
    // than 16 KiB is wasted when a block is given up for a new one.
    if (bytes > BLOCK_SIZE / 4) {
        m_large.push_back(std::make_unique<uint8_t[]>(bytes));
        return m_large.back().get();
    }
    if (m_nUsed + bytes > BLOCK_SIZE) {
        m_blocks.push_back(std::make_unique<uint8_t[]>(BLOCK_SIZE));
        m_nUsed = 0;
    }
    uint8_t* out = m_blocks.back().get() + m_nUsed;
    m_nUsed += bytes;
    return out;
}

// Moving the owning pointers leaves the memory itself in place, so pointers into it stay good. If
// this object had no block yet, m_nUsed still equals BLOCK_SIZE, and the next request opens a
// fresh block rather than writing over an adopted one.
void CTextBlocks::Adopt(CTextBlocks& other)
{
    // Before the block in use, which stays the last.
    m_blocks.insert(m_blocks.begin(), std::make_move_iterator(other.m_blocks.begin()),
                    std::make_move_iterator(other.m_blocks.end()));
    m_large.insert(m_large.end(), std::make_move_iterator(other.m_large.begin()),
                   std::make_move_iterator(other.m_large.end()));
    // The moves leave null pointers in other's lists; clearing drops them and resets its fill
    // count.
    other.Clear();
}

void CTextBlocks::Clear()
{
    m_blocks.clear();
    m_large.clear();
    // Counts as a full block, so the next request does not reach for the last block of an empty
    // list.
    m_nUsed = BLOCK_SIZE;
}

// --- CNameString ------------------------------------------------------------

namespace {

constexpr size_t NAME_HEADER = 4;
constexpr uint32_t NAME_OWNED = 1;

uint32_t NameHeader(const uint8_t* record)
{
    // Copied rather than read through a cast, because a record in a block is promised an even
    // address and no more.
    uint32_t header;
    std::memcpy(&header, record, sizeof header);
    return header;
}

}  // namespace

void CNameString::Assign(std::string_view text, CTextBlocks* blocks)
{
    // Empty text is kept as a null record, which is what empty() tests.
    uint8_t* record = nullptr;
    if (!text.empty()) {
        // No name comes near 2 GiB; a text that long is cut to fit the header.
        const size_t length = std::min<size_t>(text.size(), UINT32_MAX >> 1);
        const size_t bytes = NAME_HEADER + length + 1;
        record = blocks ? blocks->Take(bytes) : new uint8_t[bytes];
        // A length of 5 gives 10 in blocks and 11 in an allocation of its own.
        const uint32_t header = uint32_t(length << 1) | (blocks ? 0 : NAME_OWNED);
        std::memcpy(record, &header, sizeof header);
        std::memcpy(record + NAME_HEADER, text.data(), length);  // text may be this object's own
        record[NAME_HEADER + length] = 0;
    }
    // The old record goes last: text may point into it, and if the allocation throws, the old text
    // still stands.
    Release();
    m_pRecord = record;
}

void CNameString::Share(const CNameString& other)
{
    if (&other == this)
        return;
    // A record owned by other would be deleted with it, so only one kept in blocks may be shared.
    if (other.m_pRecord && !(NameHeader(other.m_pRecord) & NAME_OWNED)) {
        Release();
        m_pRecord = other.m_pRecord;
        return;
    }
    Assign(other.view(), nullptr);
}

void CNameString::Release()
{
    if (m_pRecord && (NameHeader(m_pRecord) & NAME_OWNED))
        delete[] m_pRecord;
    m_pRecord = nullptr;
}

size_t CNameString::size() const
{
    return m_pRecord ? NameHeader(m_pRecord) >> 1 : 0;
}

const char* CNameString::data() const
{
    // An empty name still yields a readable, zero-terminated string.
    return m_pRecord ? reinterpret_cast<const char*>(m_pRecord + NAME_HEADER) : "";
}

CString operator+(const CNameString& a, std::string_view b)
{
    CString out;
    out.reserve(a.size() + b.size());
    out.append(a.view()).append(b);
    return out;
}

CString operator+(std::string_view a, const CNameString& b)
{
    CString out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b.view());
    return out;
}

std::ostream& operator<<(std::ostream& out, const CNameString& text)
{
    return out << text.view();
}

// --- CEncodedString -------------------------------------------------------

CEncodedString::~CEncodedString()
{
    Release();
}

void CEncodedString::Release()
{
    if (m_bOwned)
        delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nLength = 0;
    // Back to the default after a borrowed buffer; otherwise the next one from Allocate would
    // never be deleted.
    m_bOwned = true;
}

// --- CUcs2String ----------------------------------------------------------

int CUcs2String::Allocate(int n)
{
    // Here n counts units, not bytes. Zero or less leaves the string empty and is returned as it
    // came, which callers test with "> 0".
    Release();
    if (n <= 0)
        return n;
    m_pBuffer = new uint8_t[2 * size_t(n) + 2];
    m_nLength = n;
    m_pBuffer[2 * size_t(n)] = 0;
    m_pBuffer[2 * size_t(n) + 1] = 0;
    return n;
}

int CUcs2String::FromMultiByte(const CString& text)
{
    return FromMultiByte(text, nullptr);
}

int CUcs2String::FromMultiByte(const CString& text, CTextBlocks* blocks)
{
    std::u16string units = MultiByteToUtf16(text);
    int count = ClampCount(units.size());
    if (blocks == nullptr) {
        Allocate(count);
    } else {
        Release();
        if (count > 0) {
            const size_t bytes = 2 * size_t(count) + 2;
            m_pBuffer = blocks->Take(bytes);
            m_bOwned = false;
            m_nLength = count;
            m_pBuffer[bytes - 2] = 0;
            m_pBuffer[bytes - 1] = 0;
        }
    }
    for (int i = 0; i < count; ++i)
        PutBE16(m_pBuffer + 2 * i, uint16_t(units[size_t(i)]));
    return m_nLength;
}

// --- CDString -------------------------------------------------------------

int CDString::Allocate(int n)
{
    Release();
    if (n <= 0)
        return n;
    m_pBuffer = new uint8_t[size_t(n) + 2];
    m_nLength = n;
    m_pBuffer[n] = 0;
    m_pBuffer[n + 1] = 0;
    return n;
}

int CDString::GetCompressionId(const CString&)
{
    // The text is not looked at: 16 bits per character are used for every text.
    return CS0_COMPRESSION_16;
}

int CDString::EncodeWide(int count, int id, const uint16_t* source, uint8_t* dest)
{
    if (id != CS0_COMPRESSION_8 && id != CS0_COMPRESSION_16)
        return -1;
    if (count < 0)
        count = 0;
    // A null dest asks for the size alone: three units take 7 bytes with the 16-bit id and 4 with
    // the 8-bit one. Callers measure this way, allocate, then encode.
    if (dest == nullptr)
        return id == CS0_COMPRESSION_16 ? 2 * count + 1 : count + 1;
    uint8_t* p = dest;
    *p++ = uint8_t(id);
    for (int i = 0; i < count; ++i) {
        // With the 8-bit id the high byte is dropped, so that id suits units up to 0x00FF.
        uint16_t unit = source[i];
        if (id == CS0_COMPRESSION_16)
            *p++ = uint8_t(unit >> 8);
        *p++ = uint8_t(unit);
    }
    return int(p - dest);
}

int CDString::EncodeUcs2(int count, int id, const uint8_t* source, uint8_t* dest)
{
    if (id != CS0_COMPRESSION_8 && id != CS0_COMPRESSION_16)
        return -1;
    if (count < 0)
        count = 0;
    if (dest == nullptr)
        return id == CS0_COMPRESSION_16 ? 2 * count + 1 : count + 1;
    uint8_t* p = dest;
    *p++ = uint8_t(id);
    for (int i = 0; i < count; ++i) {
        if (id == CS0_COMPRESSION_16)
            *p++ = source[2 * i];
        *p++ = source[2 * i + 1];
    }
    return int(p - dest);
}

int CDString::FromWide(int count, const uint16_t* units)
{
    int size = EncodeWide(count, CS0_COMPRESSION_16, units, nullptr);
    // Even empty text has size 1, the id byte, so a buffer is made for it.
    if (Allocate(size) > 0)
        EncodeWide(count, CS0_COMPRESSION_16, units, m_pBuffer);
    return m_nLength;
}

int CDString::FromWideZ(const uint16_t* units)
{
    int count = 0;
    if (units != nullptr)
        while (units[count] != 0)
            ++count;
    return FromWide(count, units);
}

int CDString::EncodeFromUcs2(const CUcs2String& s, uint8_t* dest)
{
    return EncodeUcs2(s.GetLength(), CS0_COMPRESSION_16, s.GetBuffer(), dest);
}

int CDString::FromUcs2(const CUcs2String& s)
{
    int size = EncodeFromUcs2(s, nullptr);
    if (Allocate(size) > 0)
        EncodeFromUcs2(s, m_pBuffer);
    return m_nLength;
}

int CDString::FromMultiByte(const CString& text)
{
    int id = GetCompressionId(text);
    std::u16string units = MultiByteToUtf16(text);
    int count = ClampCount(units.size());
    static_assert(sizeof(char16_t) == sizeof(uint16_t));
    const uint16_t* source = reinterpret_cast<const uint16_t*>(units.data());
    int size = EncodeWide(count, id, source, nullptr);
    if (Allocate(size) > 0)
        EncodeWide(count, id, source, m_pBuffer);
    return m_nLength;
}

int CDString::Copy(const CDString& other)
{
    // Allocate releases the buffer first, which here would be the source.
    if (&other == this)
        return m_nLength;
    if (Allocate(other.m_nLength) > 0)
        std::memcpy(m_pBuffer, other.m_pBuffer, size_t(m_nLength));
    return m_nLength;
}

void CDString::WriteField(uint8_t* dest, uint8_t width) const
{
    INTERNAL_CHECK(width > 0);
    if (width == 0)
        return;
    int n = std::min(int(width) - 1, m_nLength);
    // An odd n means the cut falls between units, as one id byte precedes them. With width 8, n is
    // 7 and the last unit kept starts at byte 5; if it is a high surrogate, n becomes 5.
    if (n < m_nLength && n >= 3 && m_pBuffer[0] == CS0_COMPRESSION_16 && (n - 1) % 2 == 0 &&
        IsHighSurrogate(m_pBuffer + n - 2))
        n -= 2;  // never half of a surrogate pair
    if (n > 0)
        std::memcpy(dest, m_pBuffer, size_t(n));
    // Bytes between the content and this one are left as they were, so the caller must have filled
    // the field beforehand.
    dest[width - 1] = uint8_t(n);
}
