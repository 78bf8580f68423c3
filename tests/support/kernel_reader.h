// Reading images back with the Linux kernel's own drivers (isofs with and
// without Rock Ridge and Joliet, udf), which a container cannot load.
//
// tests/support/kernel_reader.sh boots a Debian kernel in QEMU (TCG
// emulation: about 13 s of one core per boot) with a busybox initramfs; every image is one read-only virtio disk,
// every mount one view of it, so one boot reads several images in several
// views. It prepares itself once (packages, kernel, initramfs) into
// ZORVANE_KERNEL_DIR, by default $TMPDIR/zorvane-kernel-reader-UID.
//
// Use: collect the views of all the images a test needs and read them in
// one call, then check each listing:
//
//     const KernelRead read = ReadWithKernel({RockRidgeView(a), JolietView(a), UdfView(b)});
//     ZORVANE_REQUIRE_KERNEL(read);              // skips, or fails under CI
//     const KernelListing& rr = read.listings[0];  // in the order asked
//     EXPECT_TRUE(rr.mounted) << rr.refusal;
//     EXPECT_EQ(rr.entries.at("/dir/name").mode, 0644u);
//
// When the helper cannot start (no QEMU, no kernel package, no network for
// the first download), the test is skipped with the reason, and fails when
// the environment variable CI is set.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/outside_readers.h"

namespace testsupport {

// One mount of one image.
struct KernelMount {
    std::string image;
    std::string fstype;   // "iso9660" or "udf"
    std::string options;  // mount options ("ro,norock")
};

// The views: Rock Ridge (the kernel prefers it over Joliet), Joliet alone,
// plain ISO 9660 (8.3 names, shown lower case without ";1"), UDF.
KernelMount RockRidgeView(const std::string& image);
KernelMount JolietView(const std::string& image);
KernelMount PlainIsoView(const std::string& image);
KernelMount UdfView(const std::string& image);

// One entry as the kernel shows it (lstat, readlink, the bytes read).
struct KernelEntry {
    char type = '?';      // f d l p s c b
    unsigned mode = 0;    // permission bits, 07777
    uint64_t uid = 0;
    uint64_t gid = 0;
    uint64_t nlink = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    int64_t atime = 0;
    int64_t ctime = 0;
    std::string md5;      // of a file's bytes; "-" otherwise, "READ-ERROR:errno"
    std::string target;   // of a link
};

struct KernelListing {
    KernelMount mount;
    bool mounted = false;
    std::string refusal;                        // mount's message when not mounted
    std::map<std::string, KernelEntry> entries;  // "/" for the root, "/dir/name" below
    std::vector<std::string> problems;          // where the walk failed
    std::vector<std::string> messages;          // what the kernel logged during the mount
};

struct KernelRead {
    bool ran = false;          // false: the helper could not start (see reason)
    std::string reason;
    std::vector<KernelListing> listings;  // one per mount, in the order asked
    unsigned boots = 0;
};

// Reads every mount; distinct images are attached once, up to
// KERNEL_DISKS_PER_BOOT images per boot (more take more boots).
constexpr size_t KERNEL_DISKS_PER_BOOT = 16;
KernelRead ReadWithKernel(const std::vector<KernelMount>& mounts);

// The md5 of a file's bytes, lower-case hex ("" when it cannot be read).
std::string Md5OfFile(const std::string& path);

// What the kernel's listing must show of a source tree, checked by
// CompareWithTree: always every path and type, and each regular file's
// size and bytes; optionally more.
struct TreeChecks {
    bool modes = false;    // permission bits 07777
    bool owners = false;   // uid and gid
    bool links = false;    // links stay links with their targets
    bool mtimes = false;   // modification times
};

// "" when `listing` holds exactly the entries of the tree at `source`
// (names as they are on disk) but those of `absent` (source paths such as
// "/fifo" that the image leaves out), else one line per difference.
std::string CompareWithTree(const KernelListing& listing, const std::string& source, const TreeChecks& checks,
                            const std::vector<std::string>& absent = {});

// A folder of this machine (what a reader extracted) as a listing of the
// same form, for CompareWithTree.
KernelListing ListFolder(const std::string& root);

}  // namespace testsupport

// In a test body: skips the test when the kernel helper could not start, or
// fails it under CI.
#define ZORVANE_REQUIRE_KERNEL(read)                                                    \
    do {                                                                                \
        if (!(read).ran) {                                                              \
            if (::testsupport::RunningUnderCi())                                                  \
                FAIL() << "the kernel read-back cannot start: " << (read).reason;      \
            else                                                                        \
                GTEST_SKIP() << "the kernel read-back cannot start: " << (read).reason; \
        }                                                                               \
    } while (0)
