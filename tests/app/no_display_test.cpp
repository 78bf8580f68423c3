// Without any display, the program started without arguments says so in one
// line and points to the command line, instead of aborting.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

TEST(StartUp, WithoutADisplayTheProgramPointsToTheCommandLine)
{
    const char* binary = ZORVANE_PROGRAM;
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") + binary + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not exit normally: " << output;
    EXPECT_NE(WEXITSTATUS(status), 0);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;  // one line
    EXPECT_NE(output.find("display"), std::string::npos) << output;
    EXPECT_NE(output.find("command line"), std::string::npos) << output;
}
