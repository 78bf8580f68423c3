// The running executable.
#include "platform/module.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <unistd.h>

CString GetModulePath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return CString();
        if (size_t(n) < buffer.size())
            return CString(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
    }
}

CString GetUserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return CString(xdg) + "/zorvane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return CString(home) + "/.config/zorvane";
    return CString();
}

