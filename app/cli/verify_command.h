// Reading images back on the command line:
//
//   zorvane --verify IMAGE [SOURCE]   checks the image (and that it holds SOURCE)
//   zorvane --list [-v] IMAGE         lists every hierarchy's entries
//
// and the check of a build's image before the build reports success.
#pragma once

#include <cstdio>
#include <vector>

#include "core/file_entry.h"
#include "platform/framework.h"

// Exit codes of --verify and --list: all right, a fault or a difference
// found (or the image or the folder cannot be read), or no fault in what
// was read but the image uses something the reader does not read (each
// named; see CImageReader::m_unsupported).
constexpr int VERIFY_EXIT_OK = 0;
constexpr int VERIFY_EXIT_DIFFERS = 1;
constexpr int VERIFY_EXIT_UNSUPPORTED = 3;

// Checks IMAGE and, when sources is not empty, compares it with the tree a
// build makes of them (one folder, or several sources as
// CFileEntry::InitSources puts them together; the exclusion list must be
// loaded); with kind 0 or more (FileSystemKind), that it holds the
// hierarchies of that kind. Prints one line per fault or difference and a
// summary on out, progress on standard error when it is a terminal. IMAGE
// is a file or a block device, read under a shared lock (a build that
// writes it refuses the read); one that shrinks while it is read fails.
// Returns VERIFY_EXIT_OK, VERIFY_EXIT_DIFFERS or VERIFY_EXIT_UNSUPPORTED.
int RunVerify(const CString& image, const std::vector<SourceGraft>& sources, int kind, FILE* out);

// Lists IMAGE's entries on out (see reader/image_listing.h); faults found
// while reading go to standard error, and what was not read. 0 when the
// image was read without faults, 1 otherwise, 3 when it was but something
// was not read.
int RunList(const CString& image, bool verbose, FILE* out);

// After a build: reads the written image back and compares it with its
// sources and its kind; prints the differences on standard error. True
// when it verifies (a part that the reader does not read fails it). Called while the build's job still holds the image's
// lock (it takes none of its own), so no other run changes the image
// meanwhile.
bool VerifyBuiltImage(const CString& image, const std::vector<SourceGraft>& sources, int kind);
