// The MD5 checksum that Debian's isomd5sum keeps inside an ISO 9660 image
// (implantisomd5 writes it, checkisomd5 checks it): a text in the
// Application Use field of the Primary Volume Descriptor (ECMA-119 8.4.32),
//
//   ISO MD5SUM = <32 hex digits>;SKIPSECTORS = <n>;RHLISOSTATUS=0;
//   FRAGMENT SUMS = <3 hex digits per fragment>;FRAGMENT COUNT = <m>;
//   THIS IS NOT THE SAME AS RUNNING MD5SUM ON THIS ISO!!
//
// (one line, padded with spaces to the field's 512 bytes). The sum covers
// the first Volume Space Size - SKIPSECTORS sectors of the image, with the
// Application Use field taken as 512 spaces. The image is read in pieces of
// FRAGMENT_READ_SECTORS; after each piece that begins at byte P, fragment k
// = floor(P / floor(summed bytes / (m + 1))) is reached, and each fragment
// reached for the first time records the first hexadecimal digit of each of
// the first three bytes of the running digest (a byte below 16 gives its
// only digit). checkisomd5 compares the sum recorded at position k - 1
// with the piece at which k is reached; when a piece reaches two fragments
// at once (images of fewer than (m + 1) x 16 summed sectors), the
// position it skips is not compared, and this writer fills it with the same
// digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/md5.h"

// What implantisomd5 writes by default: 15 sectors at the end left out,
// 20 fragments.
constexpr uint32_t IMPLANTED_MD5_SKIP_SECTORS = 15;
constexpr uint32_t IMPLANTED_MD5_FRAGMENTS = 20;
// The sectors of one read of checkisomd5 (32 KiB): fragment sums fall at
// their ends.
constexpr uint32_t IMPLANTED_MD5_READ_SECTORS = 16;
// Hexadecimal digits of one fragment's sum.
constexpr size_t IMPLANTED_MD5_FRAGMENT_DIGITS = 3;

// The running sum of an image, fed its sectors in order.
class CImplantedMd5Sum {
public:
    // volumeSectors: the Volume Space Size of the Primary Volume Descriptor.
    explicit CImplantedMd5Sum(uint32_t volumeSectors, uint32_t skipSectors = IMPLANTED_MD5_SKIP_SECTORS,
                              uint32_t fragments = IMPLANTED_MD5_FRAGMENTS);

    // The next sector of the image (2048 bytes). Sectors after the summed
    // ones are not looked at.
    void AddSector(const uint8_t* sector);
    // Every summed sector was fed.
    bool Complete() const { return m_nFed >= m_nSummed; }
    uint32_t SummedSectors() const { return m_nSummed; }

    std::string Md5Hex() const;
    // The fragment sums, IMPLANTED_MD5_FRAGMENT_DIGITS digits each, as many
    // as were reached.
    const std::string& FragmentSums() const { return m_strFragments; }
    // Whether checkisomd5 compares the fragment sum at `position` (0-based).
    bool FragmentCompared(size_t position) const;

    // The Application Use field that holds this sum (512 bytes).
    void BuildField(uint8_t* field) const;

private:
    void EndOfRead();

    CMd5 m_md5;
    uint32_t m_nSummed;     // sectors the sum covers
    uint32_t m_nSkip;
    uint32_t m_nFragments;
    uint64_t m_nFragmentBytes;  // floor(summed bytes / (fragments + 1))
    uint32_t m_nFed = 0;
    uint32_t m_nReached = 0;    // fragments reached so far
    std::string m_strFragments;
    std::string m_strCompared;  // per position: '1' compared, '0' skipped
};

// The recorded text, taken apart.
struct ImplantedMd5Field {
    std::string strMd5;           // 32 lowercase digits as recorded
    uint32_t nSkipSectors = 0;
    bool bFragments = false;      // FRAGMENT SUMS and FRAGMENT COUNT recorded
    std::string strFragments;
    uint32_t nFragmentCount = 0;
};

// Reads the Application Use field (512 bytes). 0: no checksum recorded (the
// field does not hold "ISO MD5SUM"); 1: read into *out; -1: a checksum
// text whose fields cannot be read (*problem says which).
int ParseImplantedMd5(const uint8_t* field, ImplantedMd5Field* out, std::string* problem);
