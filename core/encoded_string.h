// Encoded texts of the image formats: UCS-2 big-endian (Joliet) and OSTA CS0
// compressed unicode d-strings (UDF), plus the fixed-width text fields of the
// ISO 9660 volume descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/framework.h"

uint32_t SwapBytes32(uint32_t v);
uint16_t SwapBytes16(uint16_t v);

// Space-padded byte field (ECMA-119 a-/d-character fields, no checks).
// Returns the number of text bytes copied.
int SetTextField(uint8_t* dest, int width, const CString& text);
// UCS-2 big-endian field padded with 0x0020, a zero unit after the text and a
// zero last byte (Joliet descriptor texts). A text cut at the width never
// keeps half of a surrogate pair.
void SetUcs2Field(uint8_t* dest, int width, const CString& text);

// Storage for many short texts that live as long as one another (the names
// of a tree's nodes): one allocation per block of 64 KiB, not one per text.
// What Take hands out stays valid until Clear or the destruction.
class CTextBlocks {
public:
    // bytes bytes, at an even address.
    uint8_t* Take(size_t bytes);
    void Clear();
    // Takes over other's texts (which stay where they are), leaving other
    // empty.
    void Adopt(CTextBlocks& other);

private:
    static constexpr size_t BLOCK_SIZE = 64 * 1024;

    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;  // filled in turn, the last one in use
    std::vector<std::unique_ptr<uint8_t[]>> m_large;   // one per text too long for a block
    size_t m_nUsed = BLOCK_SIZE;                       // bytes taken of the last block
};

// A multibyte text held as one pointer: to its length and its bytes (and a
// terminating zero), kept in a CTextBlocks or in an allocation of its own.
// Read like the CString it was assigned from.
class CNameString {
public:
    CNameString() = default;
    ~CNameString() { Release(); }
    CNameString(const CNameString&) = delete;
    CNameString& operator=(const CNameString&) = delete;
    CNameString& operator=(std::string_view text)
    {
        Assign(text, nullptr);
        return *this;
    }

    // Sets the text, into blocks (null: an allocation of its own).
    void Assign(std::string_view text, CTextBlocks* blocks);
    // Sets the text to other's, sharing its bytes when they are kept in
    // blocks (which outlive both), copying them otherwise.
    void Share(const CNameString& other);
    void Release();

    size_t size() const;
    size_t length() const { return size(); }
    bool empty() const { return m_pRecord == nullptr; }
    const char* data() const;
    const char* c_str() const { return data(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    std::string_view view() const { return std::string_view(data(), size()); }
    operator std::string_view() const { return view(); }
    operator CString() const { return CString(view()); }

    friend bool operator==(const CNameString& a, const CNameString& b) { return a.view() == b.view(); }
    friend bool operator==(const CNameString& a, std::string_view b) { return a.view() == b; }
    friend CString operator+(const CNameString& a, std::string_view b);
    friend CString operator+(std::string_view a, const CNameString& b);
    friend std::ostream& operator<<(std::ostream& out, const CNameString& text);

private:
    // A header of 32 bits (the length shifted left by one, the low bit set
    // when the record is this object's own allocation), the bytes, a zero.
    uint8_t* m_pRecord = nullptr;
};

class CEncodedString {
public:
    CEncodedString() = default;
    ~CEncodedString();
    CEncodedString(const CEncodedString&) = delete;
    CEncodedString& operator=(const CEncodedString&) = delete;

    void Release();
    uint8_t* GetBuffer() const { return m_pBuffer; }
    int GetLength() const { return m_nLength; }

protected:
    uint8_t* m_pBuffer = nullptr;
    int m_nLength = 0;
    bool m_bOwned = true;  // m_pBuffer was allocated by this object
};

// 16-bit units, every unit high byte first, followed by one zero unit: UCS-2
// for every character of the Basic Multilingual Plane, a UTF-16 surrogate
// pair for a character above U+FFFF (so that no two names become one).
class CUcs2String : public CEncodedString {
public:
    CUcs2String() = default;
    explicit CUcs2String(const CString& text) { FromMultiByte(text); }
    CUcs2String& operator=(const CString& text)
    {
        FromMultiByte(text);
        return *this;
    }

    int Allocate(int n);
    int GetByteLength() const { return 2 * m_nLength; }
    int FromMultiByte(const CString& text);
    // FromMultiByte into blocks, which keep the units for as long as this
    // object (null: a buffer of its own).
    int FromMultiByte(const CString& text, CTextBlocks* blocks);
};

// OSTA CS0 d-string: compression id, then the characters; two zero bytes
// follow the content.
class CDString : public CEncodedString {
public:
    CDString() = default;
    explicit CDString(const CString& text) { FromMultiByte(text); }
    CDString& operator=(const CString& text)
    {
        FromMultiByte(text);
        return *this;
    }
    CDString& operator=(const CUcs2String& text)
    {
        FromUcs2(text);
        return *this;
    }

    int FromUcs2(const CUcs2String& s);
    int FromWide(int count, const uint16_t* units);
    int FromWideZ(const uint16_t* units);
    int FromMultiByte(const CString& text);
    int Copy(const CDString& other);

    int Allocate(int n);
    static int GetCompressionId(const CString& text);
    static int EncodeWide(int count, int id, const uint16_t* source, uint8_t* dest);
    static int EncodeUcs2(int count, int id, const uint8_t* source, uint8_t* dest);
    // The d-string FromUcs2 makes of s, written to dest unless it is null;
    // returns its length in bytes.
    static int EncodeFromUcs2(const CUcs2String& s, uint8_t* dest);
    // Fixed-width d-string field (ECMA-167 1/7.2.12): content cut at
    // width - 1 bytes (or two bytes less, not to keep half of a surrogate
    // pair), its length in the last byte.
    void WriteField(uint8_t* dest, uint8_t width) const;
};
