#include "iso9660/implanted_md5.h"

#include <algorithm>
#include <cstring>

#include "core/sector_map.h"
#include "iso9660/volume_descriptor_fields.h"

namespace {

constexpr uint32_t PVD_SECTOR = 16;  // ECMA-119 8.4: the first volume descriptor

constexpr char KEY_MD5[] = "ISO MD5SUM";
constexpr char KEY_SKIP[] = "SKIPSECTORS";
constexpr char KEY_STATUS[] = "RHLISOSTATUS";
constexpr char KEY_FRAGMENTS[] = "FRAGMENT SUMS";
constexpr char KEY_COUNT[] = "FRAGMENT COUNT";
constexpr char CLOSING[] = "THIS IS NOT THE SAME AS RUNNING MD5SUM ON THIS ISO!!";

std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool ParseNumber(const std::string& text, uint32_t* value)
{
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint32_t(c - '0');
    }
    *value = v;
    return true;
}

bool IsHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

CImplantedMd5Sum::CImplantedMd5Sum(uint32_t volumeSectors, uint32_t skipSectors, uint32_t fragments)
    : m_nSummed(volumeSectors > skipSectors ? volumeSectors - skipSectors : 0),
      m_nSkip(skipSectors),
      m_nFragments(fragments),
      m_nFragmentBytes(uint64_t(m_nSummed) * SECTOR_SIZE / (uint64_t(fragments) + 1))
{
}

void CImplantedMd5Sum::AddSector(const uint8_t* sector)
{
    if (m_nFed >= m_nSummed)
        return;
    if (m_nFed == PVD_SECTOR) {
        // The field that will hold the sum counts as spaces.
        m_md5.Update(sector, VD_APPLICATION_USE);
        uint8_t spaces[VD_APPLICATION_USE_SIZE];
        std::memset(spaces, ' ', sizeof spaces);
        m_md5.Update(spaces, sizeof spaces);
        m_md5.Update(sector + VD_APPLICATION_USE + VD_APPLICATION_USE_SIZE,
                     SECTOR_SIZE - VD_APPLICATION_USE - VD_APPLICATION_USE_SIZE);
    } else {
        m_md5.Update(sector, SECTOR_SIZE);
    }
    ++m_nFed;
    if (m_nFed % IMPLANTED_MD5_READ_SECTORS == 0 || m_nFed == m_nSummed)
        EndOfRead();
}

void CImplantedMd5Sum::EndOfRead()
{
    if (m_nFragmentBytes == 0)
        return;
    const uint64_t start = uint64_t((m_nFed - 1) / IMPLANTED_MD5_READ_SECTORS) * IMPLANTED_MD5_READ_SECTORS * SECTOR_SIZE;
    const uint64_t reached = start / m_nFragmentBytes;
    if (reached <= m_nReached || m_nReached >= m_nFragments)
        return;
    const Md5Digest digest = m_md5.Digest();
    static const char HEX[] = "0123456789abcdef";
    std::string digits;
    for (size_t i = 0; i < IMPLANTED_MD5_FRAGMENT_DIGITS; ++i)
        digits += HEX[digest[i] >= 16 ? digest[i] >> 4 : digest[i]];
    // Positions a read skips are not compared; they repeat this read's sum.
    while (m_nReached < reached && m_nReached < m_nFragments) {
        ++m_nReached;
        m_strFragments += digits;
        m_strCompared += m_nReached == reached ? '1' : '0';
    }
}

bool CImplantedMd5Sum::FragmentCompared(size_t position) const
{
    return position < m_strCompared.size() && m_strCompared[position] == '1';
}

std::string CImplantedMd5Sum::Md5Hex() const
{
    char hex[2 * MD5_DIGEST_BYTES];
    ::Md5Hex(m_md5.Digest(), hex);
    return std::string(hex, sizeof hex);
}

void CImplantedMd5Sum::BuildField(uint8_t* field) const
{
    const std::string text = std::string(KEY_MD5) + " = " + Md5Hex() + ";" + KEY_SKIP + " = " +
                             std::to_string(m_nSkip) + ";" + KEY_STATUS + "=0;" + KEY_FRAGMENTS + " = " +
                             m_strFragments + ";" + KEY_COUNT + " = " + std::to_string(m_nFragments) + ";" + CLOSING;
    std::memset(field, ' ', VD_APPLICATION_USE_SIZE);
    std::memcpy(field, text.data(), std::min(text.size(), size_t(VD_APPLICATION_USE_SIZE)));
}

int ParseImplantedMd5(const uint8_t* field, ImplantedMd5Field* out, std::string* problem)
{
    const std::string text(reinterpret_cast<const char*>(field), VD_APPLICATION_USE_SIZE);
    if (text.find(KEY_MD5) == std::string::npos)
        return 0;
    *out = ImplantedMd5Field();
    bool md5 = false, skip = false, sums = false, count = false;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(';', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(from, end - from);
        from = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(item.substr(0, eq));
        const std::string value = Trim(item.substr(eq + 1));
        if (key == KEY_MD5) {
            md5 = value.size() == 2 * MD5_DIGEST_BYTES && IsHex(value);
            out->strMd5 = value;
            if (!md5) {
                *problem = "its MD5 sum is not 32 hexadecimal digits";
                return -1;
            }
        } else if (key == KEY_SKIP) {
            skip = ParseNumber(value, &out->nSkipSectors);
            if (!skip) {
                *problem = "its SKIPSECTORS is not a number";
                return -1;
            }
        } else if (key == KEY_FRAGMENTS) {
            sums = IsHex(value);
            out->strFragments = value;
        } else if (key == KEY_COUNT) {
            count = ParseNumber(value, &out->nFragmentCount);
        }
    }
    if (!md5) {
        *problem = "it records no MD5 sum";
        return -1;
    }
    if (!skip)
        out->nSkipSectors = 0;
    out->bFragments = sums && count && out->nFragmentCount > 0;
    return 1;
}
