// The program's numbered texts (the Japanese resource strings), looked up by
// number.
#pragma once

#include "platform/framework.h"

// Returns the text of the given id, or "" when there is none.
CString LoadText(int id);

// Texts of this program's own, beyond the resource strings of the dialogs.
enum {
    IDS_TOO_MANY_FOLDERS = 10080,    // more than 65,535 folders with ISO 9660
    IDS_IMAGE_TOO_LARGE = 10081,     // image size does not fit 32-bit sectors
    IDS_FILE_TOO_LARGE_UDF = 10082,  // a file needing more than 217 extents
};
