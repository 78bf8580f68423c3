// Whole-file reading of the small configuration files (the INI file,
// except.txt): only a regular file of bounded size is read, so a FIFO, a
// device or a link to /dev/zero in its place can neither block the program
// nor exhaust its memory.
#pragma once

#include <cstddef>

#include "platform/framework.h"
#include "platform/result.h"

// Far above any INI file or exclusion list that a person writes.
constexpr size_t SMALL_FILE_MAX_BYTES = size_t(4) << 20;

// Reads the whole file at path. The file is opened without blocking and
// must be a regular file of at most maxBytes bytes, also while it is read.
// Otherwise (missing, not a regular file, too large, a read error) a
// platform failure at path with the cause as its errno: ENOENT for a
// missing file, EFBIG for one too large, EINVAL for one that is not a
// regular file, else the error of the failing call.
CResult<CString> ReadSmallFile(const CString& path, size_t maxBytes = SMALL_FILE_MAX_BYTES);
