// How the one executable starts: the command line maps no Qt library (the
// window is the module zorvane-gui.so, loaded only for a start without
// arguments), the module is found beside the executable, and a missing or
// broken module ends in one line and exit code 1 instead of a crash.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

constexpr const char* GUI_MODULE = "zorvane-gui.so";

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Copies an executable file (the copy keeps the permission bits).
void CopyExecutable(const std::string& from, const std::string& to)
{
    MakeFolders(FolderOf(to));
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
}

// The built module, when the program was built with its window.
std::string BuiltModule()
{
    const std::string module = FolderOf(ZorvaneBinary()) + "/" + GUI_MODULE;
    return PathExists(module) ? module : std::string();
}

// Started without arguments and without any display.
ProcessResult StartWithoutArguments(const std::string& binary)
{
    return RunProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", binary});
}

void ExpectOneLinePointingToTheCommandLine(const ProcessResult& r)
{
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    EXPECT_NE(r.err.find("command line"), std::string::npos) << r.err;
}

class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set"; }
    TempFolder m_dir{"zorvane-start"};
};

}  // namespace

TEST_F(ProgramStartTest, TheExecutableLoadsNoQtLibrary)
{
    if (!ToolAvailable("ldd"))
        GTEST_SKIP() << "ldd is not installed";
    const ProcessResult r = RunProcess({"ldd", ZorvaneBinary()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;  // the listing is real
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libGL"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libxcb"), std::string::npos) << r.out;
}

TEST_F(ProgramStartTest, AMissingOrBrokenModuleEndsInOneLine)
{
    struct Case {
        const char* name;
        const char* moduleBytes;  // nullptr: no module beside the executable
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"empty file", ""},
        {"not a shared object", "#!/bin/sh\necho this is not a module\n"},
    };
    const std::string builtModule = BuiltModule();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir / c.name;
        const std::string binary = folder + "/zorvane";
        CopyExecutable(ZorvaneBinary(), binary);
        if (c.moduleBytes != nullptr)
            MakeFile(folder + "/" + GUI_MODULE, c.moduleBytes);
        const ProcessResult r = StartWithoutArguments(binary);
        ExpectOneLinePointingToTheCommandLine(r);
        if (!builtModule.empty()) {
            // The loader's reason names the module it could not load.
            EXPECT_NE(r.err.find(GUI_MODULE), std::string::npos) << r.err;
            if (c.moduleBytes != nullptr) {
                EXPECT_NE(r.err.find(folder + "/" + GUI_MODULE), std::string::npos) << r.err;
            }
        }
        // The command line of the same copy is unaffected.
        MakeFolders(folder + "/src");
        const ProcessResult size = RunProcess({binary, "--size", folder + "/src"});
        EXPECT_EQ(size.exitCode, 0) << size.err;
    }
}

TEST_F(ProgramStartTest, TheModuleBesideTheExecutableIsLoaded)
{
    const std::string builtModule = BuiltModule();
    if (builtModule.empty())
        GTEST_SKIP() << "built without the window";
    const std::string binary = m_dir / "portable/zorvane";
    CopyExecutable(ZorvaneBinary(), binary);
    CopyExecutable(builtModule, m_dir / "portable/" + GUI_MODULE);
    // Only the module knows about displays: its message shows it was loaded
    // and its entry point ran.
    const ProcessResult r = StartWithoutArguments(binary);
    ExpectOneLinePointingToTheCommandLine(r);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}
