#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testsupport {

bool LimitFreeDescriptors(unsigned count)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // A descriptor is free when its number lies below the limit and is not
    // in use: the limit goes just past the count-th free number.
    unsigned number = 0;
    for (unsigned free = 0; free < count; ++number)
        if (::fcntl(int(number), F_GETFD) == -1)
            ++free;
    if (limit.rlim_max != RLIM_INFINITY && number > limit.rlim_max)
        return false;
    limit.rlim_cur = number;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ChildResult RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds)
{
    ChildResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        result.report = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        result.report = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
        } catch (...) {
            report = "unknown exception";
        }
        const char* p = report.data();
        size_t left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
        ::close(pipeFds[1]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char block[4096];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        const int waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        struct pollfd fd = {pipeFds[0], POLLIN, 0};
        const int rc = ::poll(&fd, 1, waitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            continue;  // the deadline check above decides
        const ssize_t n = ::read(pipeFds[0], block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.report.append(block, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string DescribeChild(const ChildResult& r)
{
    if (r.timedOut)
        return "child did not finish in time (hang)\n" + r.report;
    if (!r.exited)
        return "child ended by signal " + std::to_string(r.signal) + "\n" + r.report;
    if (r.exitCode != 0)
        return "child exited with " + std::to_string(r.exitCode) + "\n" + r.report;
    return r.report;
}

}  // namespace testsupport
