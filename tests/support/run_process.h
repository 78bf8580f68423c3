// Running the program under test and the independent readers: argv only (no
// shell), standard output captured or streamed, standard error captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;       // exit status, or 128 + signal
    std::string out;         // standard output (when not streamed)
    std::string err;         // standard error
    bool started = false;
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

// Runs the program under test (env as for RunProcess).
ProcessResult RunZorvane(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The collected messages of a run as the command line prints them on
// standard error: every line after "zorvane: ", empty lines left out.
std::string CommandLineMessages(const std::string& text);

// Debian's own interpreter (pycdlib is a Debian package).
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";

}  // namespace testsupport
