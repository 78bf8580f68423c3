// Encoded texts of the image formats: UCS-2 big-endian (Joliet) and OSTA CS0
// compressed unicode d-strings (UDF), plus the fixed-width text fields of the
// ISO 9660 volume descriptors.
#pragma once

#include <cstdint>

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

class CEncodedString {
public:
    CEncodedString() = default;
    ~CEncodedString();
    CEncodedString(const CEncodedString&) = delete;
    CEncodedString& operator=(const CEncodedString&) = delete;

    void Release();
    uint8_t* GetBuffer() const { return m_pBuffer; }
    int GetLength() const { return m_nLength; }
    // Moves the text (bytes bytes of it, the terminating zeros included) to
    // storage that the caller keeps for as long as this object: a tree keeps
    // the names of its nodes in blocks of its own.
    void MoveTo(uint8_t* storage, size_t bytes);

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
    // Fixed-width d-string field (ECMA-167 1/7.2.12): content cut at
    // width - 1 bytes (or two bytes less, not to keep half of a surrogate
    // pair), its length in the last byte.
    void WriteField(uint8_t* dest, uint8_t width) const;
};
