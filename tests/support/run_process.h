// Running other processes for the tests: the program under test and the
// independent readers (argv only, no shell; standard output captured or
// streamed, standard error captured), and a piece of the test itself in a
// forked child: with a time limit (a hang becomes a failure instead of
// blocking the suite), under another user, or under resource limits that
// must not touch the test process itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;       // exit status, or 128 + signal
    int signal = 0;          // the signal that ended it, 0 when none
    std::string out;         // standard output (when not streamed)
    std::string err;         // standard error
    bool started = false;
    bool timedOut = false;   // killed at the time limit of RunZorvaneWhile
};

// Consumer of a streamed standard output; returns false to stop reading
// (the rest is drained and dropped).
typedef std::function<bool(const uint8_t* data, size_t count)> OutputConsumer;

// Runs argv[0] (searched in PATH) with the given arguments. When `consumer`
// is set, standard output goes to it instead of into `out`. `env` entries
// ("NAME=value") replace the variable of that name in the environment, or
// add it; an entry "NAME" without "=" removes it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const OutputConsumer& consumer = nullptr,
                         const std::vector<std::string>& env = {});

// True when the program is found in PATH (or is an executable path).
bool ToolAvailable(const std::string& program);

// The command line binary under test (ZORVANE_BINARY from the test set-up).
std::string ZorvaneBinary();

// The locale entry that makes the program under test speak Japanese.
constexpr const char* JAPANESE_MESSAGES = "LC_MESSAGES=ja_JP.UTF-8";

// Runs the program under test (env as for RunProcess). Unless env names
// LC_ALL, LC_MESSAGES, LANG or LANGUAGE, it runs with JAPANESE_MESSAGES.
ProcessResult RunZorvane(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Runs the program under test and calls `whileRunning` with its process id
// once it has started (to signal it, or to feed or drain what it opens).
// When it has not ended `timeoutSeconds` after that call returns, it is
// killed (SIGKILL) and the result says timedOut; 0 sets no limit.
ProcessResult RunZorvaneWhile(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning,
                              unsigned timeoutSeconds);

// The command line's lines (support/cli_lines.cpp, in the helpers of core:
// they take the texts of the string table and core's file-error causes).
// One message of the command line on standard error: "zorvane: PATH: TEXT"
// and a line break ("zorvane: TEXT" without a path).
std::string CliLine(const std::string& path, const std::string& text);
// The message of a text of the given id that begins with "%s\n", about path.
std::string CliPathLine(int id, const std::string& path);
// A file error's message: what failed (its full stop left out), ": ", the
// cause.
std::string CliFileErrorLine(const std::string& path, int id, int cause);
// The last message of a failed build (IDS_FAILED without its empty line).
std::string CliFailedLine();

// Debian's own interpreter (pycdlib is a Debian package).
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";

struct ChildResult {
    bool exited = false;     // ended by _exit (not by a signal)
    int exitCode = -1;
    int signal = 0;          // the signal that ended it, 0 when none
    bool timedOut = false;   // ended by the time limit
    std::string report;      // what the body returned
};

// Forks; the child runs `body` and sends back what it returns ("" means all
// went well). After `timeoutSeconds` the child is killed (SIGKILL) and the
// result says timedOut.
ChildResult RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds);

// True in the build with the sanitizers. Their own checks open descriptors
// (a pipe to probe memory) at moments nobody chooses, so under the tight
// limits of LimitFreeDescriptors they fail where the code under test does
// not; the tests of descriptor exhaustion run in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// Lowers this process's descriptor limit (RLIMIT_NOFILE) so that exactly
// `count` more descriptors can be opened: for a child of RunInChild.
// False when the limit cannot be set.
bool LimitFreeDescriptors(unsigned count);

// "" when the child exited with 0 and reported nothing, else a description.
std::string DescribeChild(const ChildResult& r);

}  // namespace testsupport
