// The line reader behind "except.txt": arbitrary bytes, then the lines must
// give back the file (line feeds between them, carriage returns before a
// line feed dropped).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/zorvane-fuzz-lines-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            abort();
        close(fd);
        path = tmpl;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CStringList lines;
    if (!ReadTextLines(path, lines))
        abort();

    std::string expected(reinterpret_cast<const char*>(data), size);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            joined += '\n';
        joined += lines[i];
    }
    // Rebuild the expectation: drop "\r" before "\n", and one final "\n".
    std::string norm;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n')
            continue;
        norm += expected[i];
    }
    if (!norm.empty() && norm.back() == '\n')
        norm.pop_back();
    if (joined != norm)
        abort();
    return 0;
}
