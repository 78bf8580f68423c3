/*
 * Reads the checksum text out of the primary volume descriptor, sums the image's sectors again and
 * compares, first the whole sum, then the fragment sums. The first test that settles the outcome
 * returns it, so a wrong whole sum hides any wrong fragment. *what is written only together with
 * IMPLANTED_MD5_WRONG and is left as it was otherwise.
 */
#include "reader/implanted_md5_check.h"

#include <cctype>
#include <string>

#include "core/byte_fields.h"
#include "core/sector_map.h"
#include "iso9660/implanted_md5.h"
#include "iso9660/volume_descriptor_fields.h"
#include "reader/image_reader.h"

int CheckImplantedMd5(const CImageReader& reader, CString* what)
{
    if (reader.m_nPrimary == 0)
        return IMPLANTED_MD5_NONE;
    // Widened before the multiplication: the byte offset of a high sector does not fit in 32 bits.
    const uint64_t pvd = uint64_t(reader.m_nPrimary) * SECTOR_SIZE;
    if (!reader.InImage(pvd, SECTOR_SIZE))
        return IMPLANTED_MD5_NONE;
    const uint8_t* descriptor = reader.m_pData + pvd;
    ImplantedMd5Field field;
    std::string problem;
    const int parsed = ParseImplantedMd5(descriptor + VD_APPLICATION_USE, &field, &problem);
    if (parsed == 0)
        return IMPLANTED_MD5_NONE;
    if (parsed < 0) {
        *what = "the embedded MD5 checksum cannot be read: " + problem;
        return IMPLANTED_MD5_WRONG;
    }
    const uint32_t volume = GetLE32(descriptor + VD_VOLUME_SPACE_SIZE);
    CImplantedMd5Sum sum(volume, field.nSkipSectors, field.bFragments ? field.nFragmentCount : 0);
    // The volume size is the image's own claim and can exceed the bytes present. The summing loop
    // below has no bounds check of its own, so this test must stay before it.
    if (uint64_t(sum.SummedSectors()) * SECTOR_SIZE > reader.m_nSize) {
        *what = "the embedded MD5 checksum covers " + std::to_string(sum.SummedSectors()) +
                " sectors, the image holds " + std::to_string(reader.m_nSize / SECTOR_SIZE);
        return IMPLANTED_MD5_WRONG;
    }
    for (uint32_t s = 0; s < sum.SummedSectors(); ++s)
        sum.AddSector(reader.m_pData + uint64_t(s) * SECTOR_SIZE);
    // Hex digits are compared as characters, so the recorded ones are brought to lower case first.
    std::string recorded = field.strMd5;
    for (char& c : recorded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : field.strFragments)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (sum.Md5Hex() != recorded) {
        *what = "the embedded MD5 checksum does not match: it records " + recorded + ", the image sums to " +
                sum.Md5Hex();
        return IMPLANTED_MD5_WRONG;
    }
    if (field.bFragments) {
        const std::string& sums = sum.FragmentSums();
        for (size_t i = 0; i * IMPLANTED_MD5_FRAGMENT_DIGITS < sums.size(); ++i) {
            if (!sum.FragmentCompared(i))
                continue;
            // Fragment i takes the digits from i * IMPLANTED_MD5_FRAGMENT_DIGITS on in both
            // strings; the message counts from 1.
            const size_t at = i * IMPLANTED_MD5_FRAGMENT_DIGITS;
            if (field.strFragments.compare(at, IMPLANTED_MD5_FRAGMENT_DIGITS, sums, at, IMPLANTED_MD5_FRAGMENT_DIGITS) !=
                0) {
                *what = "the embedded MD5 checksum's fragment sum " + std::to_string(i + 1) +
                        " does not match the image (checkisomd5 fails it)";
                return IMPLANTED_MD5_WRONG;
            }
        }
    }
    return IMPLANTED_MD5_MATCHES;
}
