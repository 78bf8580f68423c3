// A read-back whose reader is missing never passes silently: under CI it
// fails, in the test itself and from a forked child.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "writer/image_builder.h"
#include "support/fixture_tree.h"
#include "support/oracles.h"
#include "support/outside_readers.h"
#include "support/run_process.h"
#include "support/scoped_env.h"

using namespace testsupport;

TEST(OutsideReaders, AMissingReaderFailsUnderCi)
{
    const ScopedEnv ci("CI", "true");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ReaderAvailable("zorvane-no-such-reader")),
                            "zorvane-no-such-reader is not installed");
    // The same from the child of RunInChild, whose own failures stay there.
    EXPECT_NONFATAL_FAILURE(
        {
            const ChildResult r = RunInChild([] { return ReaderAvailable("zorvane-no-such-reader") ? "found" : ""; }, 30);
            EXPECT_EQ(DescribeChild(r), "");
        },
        "zorvane-no-such-reader is not installed");
}

// Each reader of the table, on each view it reads, tells an image that holds
// what its plan says from one that lacks a file.
TEST(OutsideReaders, EveryReaderOfTheTableNoticesAMissingFile)
{
    using namespace readers;
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    TempFolder dir("zorvane-oracles");
    MakePatternFile(dir / "src/a.txt", 3000, 1);
    MakePatternFile(dir / "src/sub/b.bin", 5000, 2);
    const std::string image = dir / "bridge.iso";
    const ProcessResult built = RunZorvane({"-q", "--kind", "bridge", dir / "src", image});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ImageToRead read = ImageOfTree(image, dir / "src", FS_UDF_BRIDGE, dir.Path());
    ImageToRead ghost = read;
    MakePatternFile(dir / "ghost.txt", 10, 3);
    ghost.iso.push_back({"/GHOST.TXT", dir / "ghost.txt", false, 10});
    ghost.joliet.push_back({"/ghost.txt", dir / "ghost.txt", false, 10});
    ghost.udf.push_back({"/ghost.txt", dir / "ghost.txt", false, 10});
    const std::vector<Read> reads = AllReads(read, USER_SPACE_READERS);
    EXPECT_EQ(reads.size(), 11u);  // isoinfo 2, xorriso 2, bsdtar 1, 7zz 2, pycdlib 3, udfinfo 1
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.tool) + ", " + ViewName(r.view));
        if (!ReaderAvailable(std::string(r.tool)))
            continue;
        EXPECT_EQ(ReadBack(read, {r}), "");
        EXPECT_NE(ReadBack(ghost, {r}), "");
    }
}
