// The result type of expected failures, and the failure of a folder
// listing that it carries.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/check.h"
#include "platform/file_find.h"
#include "platform/result.h"
#include "platform/string_table.h"

namespace {

CResult<int> Half(int n)
{
    if (n % 2 != 0)
        return CFailure::Input(IDS_PARSE_INT, std::to_string(n));
    return n / 2;
}

}  // namespace

TEST(Result, HoldsTheValueOrTheFailureWithItsTextAndPath)
{
    const CResult<int> ok = Half(8);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.Value(), 4);
    EXPECT_THROW(static_cast<void>(ok.Failure()), CInternalError);  // a value has no failure

    const CResult<int> odd = Half(7);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.Failure(), (CFailure{FailureKind::Input, IDS_PARSE_INT, 0, "7"}));
    EXPECT_THROW(static_cast<void>(odd.Value()), CInternalError);  // asking a failure for a value is our bug

    // A value that is moved out, and a status that has none.
    CResult<std::vector<int>> many(std::vector<int>{1, 2, 3});
    const std::vector<int> taken = std::move(many).Value();
    EXPECT_EQ(taken.size(), 3u);
    const CStatus done;
    EXPECT_TRUE(done.Ok());
    EXPECT_EQ(done.Errno(), 0);
    const CStatus refused = CFailure::Platform(EACCES, "/a/b", IDS_FOLDER_READ_FAILED);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Errno(), EACCES);
    EXPECT_EQ(refused.Failure().kind, FailureKind::Platform);
    EXPECT_EQ(refused.Failure().nTextId, IDS_FOLDER_READ_FAILED);
    EXPECT_EQ(refused.Failure().strPath, "/a/b");
}
