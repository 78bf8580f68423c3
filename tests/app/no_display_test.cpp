// Without any display, the program started without arguments says so in one
// line and points to the command line, instead of aborting.
#include <string>

#include <gtest/gtest.h>

#include "support/run_process.h"

TEST(StartUp, WithoutADisplayTheProgramPointsToTheCommandLine)
{
    const testsupport::ProcessResult r =
        testsupport::RunProcess({ZORVANE_PROGRAM}, nullptr, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const std::string output = r.out + r.err;
    ASSERT_TRUE(r.started) << r.err;
    ASSERT_EQ(r.signal, 0) << "the program did not exit normally: " << output;
    EXPECT_NE(r.exitCode, 0);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;  // one line
    EXPECT_NE(output.find("display"), std::string::npos) << output;
    EXPECT_NE(output.find("command line"), std::string::npos) << output;
}
