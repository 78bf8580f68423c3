// --implant-md5: the checksum that Debian's checkisomd5 verifies
// (iso9660/implanted_md5.h), summed over the sectors as they are emitted and
// written into the Primary Volume Descriptor's Application Use field by one
// positioned write once the image is complete. The image is still written
// in one forward pass; only its sector 16 is written a second time, which
// needs an output that can be written back into (a regular file or a block
// device, not a pipe).
#pragma once

#include <cstdint>
#include <memory>

#include "iso9660/implanted_md5.h"
#include "platform/file.h"

class CMd5Implant {
public:
    // volumeSectors: the planned image's sectors, which its Primary Volume
    // Descriptor records as the Volume Space Size.
    explicit CMd5Implant(uint32_t volumeSectors);

    // The next emitted sector (2048 bytes), in image order.
    void AddSector(const uint8_t* sector);

    // After every sector was written and flushed into `file`: writes the
    // field into sector 16. Throws CFileException.
    void Implant(CFile& file) const;

private:
    CImplantedMd5Sum m_sum;
    uint32_t m_nVolumeSectors;
    uint32_t m_nSector = 0;
};
