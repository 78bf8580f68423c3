/*
 * Finds out whether an outside reader is installed and reports a missing one to the running test.
 * ReaderAvailable asks Installed, which remembers its answer per program; on a miss it writes the
 * name to g_nMissingFd when that is set, and otherwise calls ReportMissingReader. A child process
 * must call NoteMissingReadersIn before its first ReaderAvailable for its misses to go that way.
 */
#include "support/outside_readers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "support/run_process.h"

namespace testsupport {

namespace {

int g_nMissingFd = -1;  // in a child of RunInChild: where missing readers go

// The Debian package that brings a reader, for the message.
const char* PackageOf(const std::string& program)
{
    struct Known {
        const char* program;
        const char* package;
    };
    static const Known known[] = {
        {"isoinfo", "genisoimage"},  {"genisoimage", "genisoimage"}, {"xorriso", "xorriso"},
        {"bsdtar", "libarchive-tools"}, {"7zz", "7zip"},              {"udfinfo", "udftools"},
        {"mkudffs", "udftools"},     {"pycdlib", "python3-pycdlib"},
    };
    for (const Known& k : known)
        if (program == k.program)
            return k.package;
    return nullptr;
}

// pycdlib is a module of Debian's interpreter; every other reader is a
// program. Asked once per program.
bool Installed(const std::string& program)
{
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    // Held during the search as well, so two threads never look for the same program at once.
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(program);
    if (found != known.end())
        return found->second;
    bool installed;
    if (program == "pycdlib")
        installed = ToolAvailable(SYSTEM_PYTHON) && RunProcess({SYSTEM_PYTHON, "-c", "import pycdlib"}).exitCode == 0;
    else
        installed = ToolAvailable(program);
    known.emplace(program, installed);
    return installed;
}

void Skip(const std::string& why)
{
    // GTEST_SKIP returns from the enclosing function, which must return void. In a function of its
    // own it leaves the callers running, so ReaderAvailable can still return false.
    GTEST_SKIP() << why;
}

}  // namespace

bool RunningUnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && ci[0] != '\0';
}

bool ReaderAvailable(const std::string& program)
{
    if (Installed(program))
        return true;
    if (g_nMissingFd >= 0) {
        const std::string line = program + "\n";
        // When the name can't be written in full, the miss is reported in this process instead of
        // being lost.
        if (::write(g_nMissingFd, line.data(), line.size()) == ssize_t(line.size()))
            return false;
    }
    ReportMissingReader(program);
    return false;
}

void NoteMissingReadersIn(int fd)
{
    g_nMissingFd = fd;
}

void ReportMissingReader(const std::string& program)
{
    std::string why = program + " is not installed";
    // A program without a known package is reported without the hint.
    if (const char* package = PackageOf(program))
        why += std::string(" (Debian package ") + package + ", installed by scripts/setup.sh --test)";
    if (RunningUnderCi())
        ADD_FAILURE() << why << ": CI is set, so every reader must be there";
    else
        Skip(why + ": its read-back checks did not run");
}

}  // namespace testsupport
