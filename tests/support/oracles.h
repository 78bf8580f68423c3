// The outside readers that read our images back, in one table: each reader,
// the hierarchies (views) it reads, and its check of a view against what the
// plan says that view holds. Every read-back test asks this table for the
// readers it wants instead of calling them one by one:
//
//     ImageToRead image = ImageOfTree(path, src, kind, scratch);
//     EXPECT_EQ(ReadBack(image, AllReads(image, USER_SPACE_READERS)), "");
//
// A reader that is not installed fails the test when the environment
// variable CI is set and is reported as skipped otherwise (ReaderAvailable);
// the kernel read-back likewise when it cannot start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/reader_checks.h"

namespace readers {

// One image to read back and what each of its hierarchies must show.
struct ImageToRead {
    std::string image;
    int kind = 0;  // FS_*: which hierarchies the image has
    std::vector<Expected> iso, joliet, udf;
    std::string scratch;  // where extracting readers write
    // UDF blocks that udfinfo must report; 0: the image file's sectors.
    unsigned long long totalSectors = 0;
    // Files larger than this are not extracted whole: isoinfo lists them
    // only, bsdtar and 7-Zip stream each of them alone (and nothing else),
    // xorriso lists each with its size. Readers that stream by themselves
    // (pycdlib, the kernel) read every file.
    unsigned long long maxExtract = ~0ull;

    const std::vector<Expected>& Entries(View view) const;
    bool HasIso() const;  // ISO 9660 and Joliet
    bool HasUdf() const;
};

// The image at `path` of `source` planned as `kind`, with every hierarchy's
// entries from the plan (ExpectedEntries).
ImageToRead ImageOfTree(const std::string& path, const std::string& source, int kind, const std::string& scratch);

// One reader on one view of an image.
struct Read {
    std::string_view tool;
    View view;
};

// The row of one reader: its name (as ReaderAvailable takes it, "kernel" for
// the Linux kernel's drivers), the views it reads, and its check: "" when
// the reader shows exactly `image.Entries(view)`, else what went wrong.
struct ReadBatch;
struct Oracle {
    std::string_view tool;
    std::vector<View> views;
    std::string (*check)(const ImageToRead& image, View view, const ReadBatch& batch);
    // Whether the reader opens this view of this image at all (pycdlib opens
    // only images with an ISO 9660 volume); nullptr: every image.
    bool (*opens)(const ImageToRead& image, View view) = nullptr;
};

// Every outside reader: isoinfo, xorriso, bsdtar, 7zz, pycdlib, udfinfo,
// kernel, checkisomd5 (the embedded MD5 of the ISO view; it needs no
// entries).
const std::vector<Oracle>& Oracles();

// The readers that run in this process's own user space, without QEMU and
// without checkisomd5: what most read-back tests ask of every image.
extern const std::vector<std::string_view> USER_SPACE_READERS;

// Each of `tools` on each view it reads that `image` has.
std::vector<Read> AllReads(const ImageToRead& image, const std::vector<std::string_view>& tools);

// Runs `reads` on `image` and returns "" when every reader agrees, else one
// block per disagreement, each starting with the reader and the view.
std::string ReadBack(const ImageToRead& image, const std::vector<Read>& reads);

// Several images at once: the kernel's reads of all of them take one boot.
struct ReadBackResult {
    std::string problems;
    unsigned kernelBoots = 0;
};
ReadBackResult ReadBack(const std::vector<std::pair<ImageToRead, std::vector<Read>>>& images);

const char* ViewName(View view);

}  // namespace readers
