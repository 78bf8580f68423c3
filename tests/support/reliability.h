// Shared pieces of the reliability tests: fixed volume settings, the check
// that a cut-off image is a whole-sector prefix of the complete one, what
// each hierarchy of a planned image must show (names as the image stores
// them), and commands run under a time limit.
#pragma once

#include <string>
#include <vector>

#include "writer/image_builder.h"
#include "support/reader_checks.h"
#include "support/reference_image.h"

namespace reliability {

// Label, date and time of every build of these tests (no INI file read).
void ApplyFixedSettings();

// "" when `partial` holds a whole number of sectors and equals the first
// sectors of `complete` (an image of the same plan built completely), the
// time-dependent bytes of the UDF descriptors excepted; else the first
// sector that differs, with a hex dump.
std::string CheckWholeSectorPrefix(const CImageBuilder& plan, const std::string& partial,
                                   const std::string& complete);

// UTF-8 of a name as the image stores it in UTF-16 (a character the source
// name could not give, such as an invalid byte, reads back as U+FFFD).
std::string StoredName(const CFileEntry& entry);

// Every folder and file of a planned image as a hierarchy of `view` shows it:
// ISO 9660 by 8.3 names, Joliet and UDF by the stored long names.
std::vector<readers::Expected> HierarchyEntries(const CImageBuilder& plan, readers::View view);

// Builds the image of `source` with a CImageJob into `image` and reads it
// back: "" when the run succeeded and the readers agree with the plan,
// "refused: <messages>" when the run failed with messages (nothing else is
// wrong then), else what went wrong. Readers: ISO 9660 by xorriso, Joliet by
// bsdtar, UDF by 7-Zip and (UDF alone) udfinfo; `thorough` adds xorriso and
// 7-Zip on Joliet and pycdlib on every view it opens.
std::string BuildAndReadBack(const std::string& source, int kind, const std::string& image,
                             const std::string& scratch, bool thorough = false);

// Only the readers, on an image already written from `plan`.
std::string ReadBack(const std::string& image, const CImageBuilder& plan, int kind, const std::string& scratch,
                     bool thorough);

// argv under coreutils' timeout: killed after `seconds` (exit 124 or 137).
std::vector<std::string> WithTimeLimit(unsigned seconds, const std::vector<std::string>& argv);

// The command line under test, limited in time; label, date and time fixed.
std::vector<std::string> ZorvaneCommand(const std::vector<std::string>& args);

using testsupport::KindName;

}  // namespace reliability
