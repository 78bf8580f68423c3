// Images of the udf250 kind (UDF 2.50 with a metadata partition) read back
// by the Linux kernel's udf driver (one boot for every tree), udfinfo, 7-Zip
// and our own --verify and --list, and built twice with the same
// SOURCE_DATE_EPOCH to the same bytes.
// The large sparse file is read back with the other kinds' large files
// (image_readback_test.cpp).
//
// The emulated kernel takes some 4 ms of one core per file, so it reads the
// tree of 10,000 files (40 s) and an image of a 5 GiB sparse file (six long
// allocation descriptors, every byte summed in the guest) only when
// ZORVANE_LONG_READBACK is set; udfinfo and 7-Zip read them always (the large
// file with the other kinds' large files).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "writer/image_builder.h"
#include "support/oracles.h"
#include "support/fixture_tree.h"
#include "support/kernel_reader.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

// The worked example: a file of 100 bytes and an empty folder.
void MakeWorkedExample(const std::string& src)
{
    MakePatternFile(src + "/a.txt", 100, 1);
    MakeFolders(src + "/sub");
}

// Japanese and emoji names (characters outside the BMP are surrogate pairs
// in the identifiers), empty files and folders, a stream over a block.
void MakeNamesTree(const std::string& src)
{
    MakePatternFile(src + "/日本語フォルダ/ファイル名.txt", 4097, 2);
    MakePatternFile(src + "/😀 emoji 🎉.txt", 3000, 3);
    MakePatternFile(src + "/🎈/🎂 ケーキ.bin", 2049, 4);
    MakeFolders(src + "/空のフォルダ");
    MakeFolders(src + "/nested/deeper/empty");
    MakeFile(src + "/empty.dat", "");
    for (int i = 0; i < 60; ++i)
        MakePatternFile(src + "/nested/名前の長いファイル " + std::to_string(i) + ".txt", uint64_t(i) * 37, 5 + i);
}

// 10,000 files in 100 folders of 100 (the kernel looks each name up by a
// walk of its folder's stream, so larger folders cost the emulated guest
// much more).
void MakeManyFiles(const std::string& src)
{
    char name[64];
    for (int d = 0; d < 100; ++d) {
        for (int f = 0; f < 100; ++f) {
            std::snprintf(name, sizeof name, "/folder %02d/file %02d.txt", d, f);
            MakePatternFile(src + name, uint64_t((d * 100 + f) % 700), uint32_t(d * 100 + f));
        }
    }
}

}  // namespace

TEST(Udf250ReadBack, TreesInEveryReaderAndReproducible)
{
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    TempFolder dir("zorvane-udf250");
    struct Tree {
        const char* name;
        void (*make)(const std::string&);
        unsigned long long files;
    };
    const Tree trees[] = {{"worked", MakeWorkedExample, 1}, {"names", MakeNamesTree, 64}, {"many", MakeManyFiles, 10000}};
    const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1700000000"};
    const bool longReadBack = std::getenv("ZORVANE_LONG_READBACK") != nullptr;
    std::vector<KernelMount> mounts;
    std::vector<std::string> sources;  // of each mount
    for (const Tree& t : trees) {
        SCOPED_TRACE(t.name);
        const std::string src = dir / (std::string(t.name) + "/src");
        t.make(src);
        // Times before the epoch, which the build then keeps as they are.
        RunProcess({"find", src, "-exec", "touch", "-h", "-d", "@1600000000", "{}", "+"});
        const std::string image = dir / (std::string(t.name) + ".img");
        const ProcessResult r = RunZorvane({"-q", "--kind", "udf250", src, image}, epoch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The same tree built again gives the same bytes.
        const std::string again = dir / (std::string(t.name) + "-again.img");
        ASSERT_EQ(RunZorvane({"-q", "--kind", "udf250", src, again}, epoch).exitCode, 0);
        EXPECT_EQ(RunProcess({"cmp", image, again}).exitCode, 0) << "two builds differ";
        RemoveTree(again);

        const std::vector<Expected> entries = ExpectedEntries(src, FS_UDF250, View::UDF);
        unsigned long long files = 0;
        for (const Expected& e : entries)
            files += e.directory ? 0 : 1;
        EXPECT_EQ(files, t.files);
        // In both languages.
        ProcessResult verify = RunZorvane({"--verify", "-k", "udf250", image, src}, {"LC_ALL=C"});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("The image matches the folder."), std::string::npos) << verify.out;
        verify = RunZorvane({"--verify", image, src}, {"LC_ALL=ja_JP.UTF-8"});
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("イメージはフォルダと一致しています。"), std::string::npos) << verify.out;
        const ProcessResult list = RunZorvane({"--list", image});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        size_t lines = 0;
        for (char ch : list.out)
            lines += ch == '\n';
        EXPECT_EQ(lines, entries.size() + 1) << "every entry and the root";
        ImageToRead read;
        read.image = image;
        read.kind = FS_UDF250;
        read.udf = entries;
        read.scratch = dir.Path();
        EXPECT_EQ(ReadBack(read, AllReads(read, {"udfinfo", "7zz"})), "");
        if (t.files < 10000 || longReadBack) {
            mounts.push_back(UdfView(image));
            sources.push_back(src);
        }
    }
    if (longReadBack) {
        const std::string src = dir / "large/src";
        MakeSparseFile(src + "/big.bin", uint64_t(5) << 30, 21, {0x3FFFF800ull, uint64_t(1) << 32});
        const ProcessResult r = RunZorvane({"-q", "--kind", "udf250", src, dir / "large.img"}, epoch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        mounts.push_back(UdfView(dir / "large.img"));
        sources.push_back(src);
    }

    const KernelRead read = ReadWithKernel(mounts);
    ZORVANE_REQUIRE_KERNEL(read);
    ASSERT_EQ(read.listings.size(), mounts.size());
    EXPECT_EQ(read.boots, 1u);
    for (size_t i = 0; i < mounts.size(); ++i) {
        const KernelListing& listing = read.listings[i];
        SCOPED_TRACE(sources[i]);
        ASSERT_TRUE(listing.mounted) << listing.refusal;
        EXPECT_EQ(CompareWithTree(listing, sources[i], {}), "");
        std::string messages;
        for (const std::string& m : listing.messages)
            messages += m + "\n";
        EXPECT_EQ(messages.find("rror"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("arning"), std::string::npos) << messages;
    }
}
