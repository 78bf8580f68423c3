// Shared checks of the image read-back tests: build an image with the
// command line, describe what each hierarchy must contain (from the plan of
// the same tree), and let the independent readers prove it.
#pragma once

#include <string>
#include <vector>

#include "support/kernel_reader.h"

namespace readers {

enum class View { ISO, JOLIET, UDF };

// One entry of a hierarchy: its path as the reader shows it and the source
// file it must give back.
struct Expected {
    std::string viewPath;    // "/DIR/FILE.TXT", "/dir/long name.txt"
    std::string sourcePath;  // on disk
    bool directory = false;
    unsigned long long size = 0;
};

// The entries a hierarchy of an image of `source` holds, from the plan of
// `kind` (ISO: 8.3 names, Joliet and UDF: long names).
std::vector<Expected> ExpectedEntries(const std::string& source, int kind, View view);

// Writes "viewPath\tsourcePath\td|f\n" lines for the pycdlib walker.
void WriteManifest(const std::string& path, const std::vector<Expected>& entries);

// Each returns "" when the reader agrees with the tree, else what went wrong.
// `maxExtract`: files larger than this are compared by streaming or skipped
// by readers that can only extract to disk.
std::string CheckIsoinfo(const std::string& image, const std::vector<Expected>& entries, View view,
                         unsigned long long maxStream);
std::string CheckXorriso(const std::string& image, const std::vector<Expected>& entries, View view,
                         const std::string& scratch);
std::string CheckBsdtar(const std::string& image, const std::vector<Expected>& entries, const std::string& scratch);
std::string Check7zz(const std::string& image, const std::vector<Expected>& entries, View view,
                     const std::string& scratch, bool bridge);
std::string CheckPycdlib(const std::string& image, const std::vector<Expected>& entries, View view,
                         const std::string& scratch);
std::string CheckUdfinfo(const std::string& image, const std::vector<Expected>& entries,
                         unsigned long long totalSectors, const std::string& revision = "1.02");

// The kernel's listing of one view against the planned entries: every path
// and type, every file's size and bytes, nothing else. In the ISO view the
// kernel shows 8.3 names in lower case without ";1" or a closing ".".
std::string CheckKernel(const testsupport::KernelListing& listing, const std::vector<Expected>& entries, View view);

// Streams one file out of the image with a reader that writes to standard
// output and compares it with its source ("" when equal).
// bridgeUdf: 7-Zip's complaint about a bridge image's tail is tolerated.
std::string StreamCompare(const std::vector<std::string>& argv, const std::string& sourcePath,
                          bool bridgeUdf = false);

}  // namespace readers
