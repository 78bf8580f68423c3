// Images read back by the Linux kernel's own isofs and udf drivers
// (support/kernel_reader.h): one boot reads every image of a test in every
// view it has.

#include <gtest/gtest.h>

#include <string>

#include "core/image_builder.h"
#include "readers/reader_checks.h"
#include "support/fixture_tree.h"
#include "support/kernel_reader.h"
#include "support/reference_image.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

// Japanese names, an empty file, a nested folder with an empty one in it.
void MakeSmallTree(const std::string& src)
{
    MakePatternFile(src + "/readme.txt", 3000, 1);
    MakePatternFile(src + "/empty.dat", 0, 2);
    MakePatternFile(src + "/日本語フォルダ/ファイル名.txt", 4097, 3);
    MakePatternFile(src + "/nested/level1/level2/leaf.bin", 2048, 4);
    MakeFolders(src + "/nested/level1/empty folder");
    MakePatternFile(src + "/Mixed Case Name With Spaces.text", 10, 5);
}

}  // namespace

TEST(KernelReadBack, EveryKindInEveryViewOfASmallTree)
{
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    TempFolder dir("zorvane-kernel");
    const std::string src = dir / "src";
    MakeSmallTree(src);

    struct Case {
        int kind;
        KernelMount (*mount)(const std::string&);
        readers::View view;
    };
    const Case views[] = {
        {FS_JOLIET, PlainIsoView, View::ISO},      {FS_JOLIET, JolietView, View::JOLIET},
        {FS_UDF_BRIDGE, PlainIsoView, View::ISO},  {FS_UDF_BRIDGE, JolietView, View::JOLIET},
        {FS_UDF_BRIDGE, UdfView, View::UDF},       {FS_UDF, UdfView, View::UDF},
    };
    std::vector<KernelMount> mounts;
    for (const Case& v : views) {
        const std::string image = dir / (std::string(KindName(v.kind)) + ".iso");
        if (!PathExists(image)) {
            const ProcessResult r = RunZorvane({"--kind", KindName(v.kind), src, image});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        mounts.push_back(v.mount(image));
    }
    const KernelRead read = ReadWithKernel(mounts);
    ZORVANE_REQUIRE_KERNEL(read);
    ASSERT_EQ(read.listings.size(), mounts.size());
    EXPECT_EQ(read.boots, 1u);
    for (size_t i = 0; i < mounts.size(); ++i) {
        const KernelListing& listing = read.listings[i];
        SCOPED_TRACE(std::string(KindName(views[i].kind)) + " as " + listing.mount.fstype + " " + listing.mount.options);
        ASSERT_TRUE(listing.mounted) << listing.refusal;
        // Joliet and UDF names are those on disk; the ISO view's 8.3 names
        // come from the plan.
        if (views[i].view == View::ISO)
            EXPECT_EQ(CheckKernel(listing, ExpectedEntries(src, views[i].kind, View::ISO), View::ISO), "");
        else
            EXPECT_EQ(CompareWithTree(listing, src, {}), "");
        std::string messages;
        for (const std::string& m : listing.messages)
            messages += m + "\n";
        EXPECT_EQ(messages.find("rror"), std::string::npos) << messages;
    }
}
