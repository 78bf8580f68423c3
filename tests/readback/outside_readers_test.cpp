// A read-back whose reader is missing never passes silently: under CI it
// fails, in the test itself and from a forked child.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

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
