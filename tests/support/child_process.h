// Running a piece of the test in a forked child: with a time limit (a hang
// becomes a failure instead of blocking the suite), under another user, or
// under resource limits that must not touch the test process itself.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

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
