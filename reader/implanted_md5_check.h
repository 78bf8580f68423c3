// The embedded MD5 checksum of Debian's isomd5sum (iso9660/implanted_md5.h)
// checked against the image, as checkisomd5 checks it: the sum of the
// summed sectors and each fragment sum that checkisomd5 compares.
#pragma once

#include <cstdint>

#include "platform/framework.h"

class CImageReader;

enum ImplantedMd5Outcome {
    IMPLANTED_MD5_NONE,     // the primary volume descriptor holds no such checksum
    IMPLANTED_MD5_MATCHES,  // it does, and the image agrees with it
    IMPLANTED_MD5_WRONG,    // it does, and the image or the text is wrong (*what says how)
};

// Reads the checksum from the Primary Volume Descriptor that the reader
// found and sums the image's bytes (every summed sector is read once).
int CheckImplantedMd5(const CImageReader& reader, CString* what);
