/*
 * Starts programs, collects their output through pipes and reaps them; test bodies run in forked
 * children in much the same way. Run and RunInChild both create two pipes, start the child, close
 * the parent's write ends and let Drain read until the pipes close or the deadline comes. Only
 * then do they kill a late child and call Reap. Reading has to come before waiting, because a
 * child facing a full pipe blocks and would never end.
 */
#include "support/run_process.h"

#include "support/outside_readers.h"

#include <gtest/gtest.h>

#include "platform/string_table.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace testsupport {

namespace {

// How a process ended.
struct Ending {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Blocks until the child has ended and frees its process entry, so it may be called just once for
// a pid.
Ending Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Ending e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

// One end of a pipe to read, and what receives its bytes.
struct Reading {
    int fd;
    std::function<void(const char* data, size_t count)> take;
};

// Reads every pipe until it closes (each is closed here), or until the
// deadline when one is given; false when the deadline came first (the
// pipes still open are closed then as well).
bool Drain(std::vector<Reading> pipes, const std::chrono::steady_clock::time_point* deadline)
{
    // Keeps the order of `pipes`, so index i means the same pipe in both vectors. A closed pipe
    // stays in its place with descriptor -1, which poll ignores.
    std::vector<struct pollfd> fds;
    for (const Reading& p : pipes)
        fds.push_back({p.fd, POLLIN, 0});
    std::string block(1 << 20, '\0');
    size_t open = fds.size();
    bool inTime = true;
    while (open > 0) {
        int waitMs = -1;
        if (deadline) {
            // Checked in every round, so a child that writes without a pause cannot outrun the
            // limit.
            const auto now = std::chrono::steady_clock::now();
            if (now >= *deadline) {
                inTime = false;
                break;
            }
            // The cast rounds down: with 0.4 ms left it gives 0, and poll would return at once and
            // spin. The added millisecond lets it sleep just past the deadline.
            waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count()) + 1;
        }
        const int rc = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0) {
            inTime = deadline == nullptr;  // a child under a limit is killed
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            // POLLHUP may come without POLLIN when the writer is gone and nothing is left. The
            // read then returns 0, and the pipe is closed below.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            // One read for each ready pipe in a round, so a busy output stream cannot starve the
            // other.
            const ssize_t n = ::read(fds[i].fd, block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            pipes[i].take(block.data(), size_t(n));
        }
    }
    for (const struct pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    return inTime;
}

// RunProcess, with a call once the child has started and a time limit
// counted from its end (0: none).
ProcessResult Run(const std::vector<std::string>& argv, const OutputConsumer& consumer,
                  const std::vector<std::string>& env, const std::function<void(pid_t)>& whileRunning,
                  unsigned timeoutSeconds)
{
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps these descriptors out of the started program and of others started
    // meanwhile, where a stray write end would hold back the end of the stream. The copies that
    // dup2 makes as 1 and 2 do not have the flag and survive.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A program that reads its input meets the end of file at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    // An entry of env replaces the variable of the same name; "NAME"
    // without "=" removes it.
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> envStrings;
    // With env {"LANG=C", "TZ"}, the inherited LANG and TZ are both dropped here; the next loop
    // adds "LANG=C" and passes over "TZ".
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string name = nameOf(*e);
        bool replaced = false;
        for (const std::string& given : env)
            replaced = replaced || nameOf(given) == name;
        if (!replaced)
            envStrings.push_back(*e);
    }
    for (const std::string& e : env)
        if (e.find('=') != std::string::npos)
            envStrings.push_back(e);
    // The pointers are taken once the vector is complete, as further growth could move the
    // characters they point to.
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Copied because the call wants pointers to non-const characters. argv must hold at least the
    // program's name, which becomes argp[0].
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    // The parent's write ends are closed next, whether or not the start succeeded. A pipe ends
    // only when its last write end is closed, so Drain would otherwise wait for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    // Runs before anything is read from the pipes, so it must not wait for a child that first has
    // to write more than a pipe holds.
    if (whileRunning)
        whileRunning(pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Once the consumer returns false its bytes are still read and dropped. The child can then
    // finish normally instead of blocking or dying of SIGPIPE.
    bool consuming = true;
    const bool inTime = Drain({{outPipe[0],
            [&](const char* data, size_t count) {
                if (!consumer)
                    result.out.append(data, count);
                else if (consuming)
                    consuming = consumer(reinterpret_cast<const uint8_t*>(data), count);
            }},
           {errPipe[0], [&](const char* data, size_t count) { result.err.append(data, count); }}},
          timeoutSeconds ? &deadline : nullptr);
    if (!inTime) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
    }
    const Ending ending = Reap(pid);
    // Follows the shell's convention for a signal: SIGKILL, number 9, gives 137.
    result.exitCode = ending.exited ? ending.exitCode : ending.signal != 0 ? 128 + ending.signal : -1;
    result.signal = ending.signal;
    return result;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const OutputConsumer& consumer,
                         const std::vector<std::string>& env)
{
    return Run(argv, consumer, env, nullptr, 0);
}

bool ToolAvailable(const std::string& program)
{
    // A name with a slash is a path and is not looked up in PATH, the same rule posix_spawnp
    // follows.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // For "/usr/bin:/bin" the rounds take characters 0 to 7 and 9 to 12; then start is 14,
        // past the size of 13, and the loop ends.
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        struct stat st;
        // The file type matters because X_OK also succeeds for a folder that may be searched.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string ZorvaneBinary()
{
    const char* binary = std::getenv("ZORVANE_BINARY");
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return binary ? binary : "";
}

namespace {

std::vector<std::string> ZorvaneArgv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{ZorvaneBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The program under test speaks Japanese, as the tests do, unless the test
// chooses the locale itself. Only its messages' category names a Japanese
// locale (which need not be installed: the program reads the name alone).
std::vector<std::string> ZorvaneEnv(const std::vector<std::string>& env)
{
    for (const std::string& e : env) {
        // An entry without "=" counts too, so a test that only removes LANG has also chosen the
        // locale and gets its list back unchanged.
        const std::string name = e.substr(0, e.find('='));
        if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || name == "LANGUAGE")
            return env;
    }
    std::vector<std::string> japanese = env;
    japanese.push_back(JAPANESE_MESSAGES);
    return japanese;
}

}  // namespace

ProcessResult RunZorvane(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return RunProcess(ZorvaneArgv(args), nullptr, ZorvaneEnv(env));
}

ProcessResult RunZorvaneWhile(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning,
                              unsigned timeoutSeconds)
{
    return Run(ZorvaneArgv(args), nullptr, ZorvaneEnv({}), whileRunning, timeoutSeconds);
}

bool LimitFreeDescriptors(unsigned count)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // A descriptor is free when its number lies below the limit and is not
    // in use: the limit goes just past the count-th free number.
    unsigned number = 0;
    // With 0, 1, 2 and 5 in use and a count of 3, the free numbers are 3, 4 and 6, and the loop
    // ends with number at 7. A limit of 7 allows exactly the numbers 0 to 6.
    for (unsigned free = 0; free < count; ++number)
        if (::fcntl(int(number), F_GETFD) == -1)
            ++free;
    if (limit.rlim_max != RLIM_INFINITY && number > limit.rlim_max)
        return false;
    // Only the soft limit changes, but for the whole process and until it is set again, so this
    // belongs in a child such as RunInChild's.
    limit.rlim_cur = number;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Forks without starting another program, so the body works on a copy of the parent's memory.
// Settings or limits it changes never reach the parent; only its report and the names of missing
// readers come back.
ChildResult RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds)
{
    ChildResult result;
    // The child's report, and the readers it found missing (one name a
    // line), which the parent reports in the test (ReaderAvailable).
    int pipeFds[2];
    int missingFds[2];
    if (::pipe(pipeFds) != 0) {
        result.report = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe(missingFds) != 0) {
        result.report = std::string("pipe: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {pipeFds[0], pipeFds[1], missingFds[0], missingFds[1]})
            ::close(fd);
        result.report = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::close(missingFds[0]);
        NoteMissingReadersIn(missingFds[1]);
        std::string report;
        // An exception must not leave this block, or the child would unwind into its copy of the
        // test runner and carry on with the parent's tests.
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
        } catch (...) {
            report = "unknown exception";
        }
        // write may take less than it is given, so a long report goes out in pieces. The child
        // then leaves by _exit, which skips exit handlers and the flushing of buffers inherited
        // from the parent.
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
    ::close(missingFds[1]);
    // Unlike in Run, a limit of 0 does not mean unlimited: the deadline has passed by the time
    // Drain first looks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string missing;
    if (!Drain({{pipeFds[0], [&](const char* data, size_t count) { result.report.append(data, count); }},
                {missingFds[0], [&](const char* data, size_t count) { missing.append(data, count); }}},
               &deadline)) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
    }
    // Only names closed by a newline are reported: "a\nb\nc" gives a and b, so a name cut short by
    // the kill is dropped.
    for (size_t start = 0, end; (end = missing.find('\n', start)) != std::string::npos; start = end + 1)
        ReportMissingReader(missing.substr(start, end - start));
    const Ending ending = Reap(pid);
    result.exited = ending.exited;
    result.exitCode = ending.exitCode;
    result.signal = ending.signal;
    return result;
}

std::string DescribeChild(const ChildResult& r)
{
    // Asked first, because a child killed at the deadline also counts as ended by a signal. After
    // a normal exit with code 0 the report stands alone, so "" means success.
    if (r.timedOut)
        return "child did not finish in time (hang)\n" + r.report;
    if (!r.exited)
        return "child ended by signal " + std::to_string(r.signal) + "\n" + r.report;
    if (r.exitCode != 0)
        return "child exited with " + std::to_string(r.exitCode) + "\n" + r.report;
    return r.report;
}

}  // namespace testsupport
