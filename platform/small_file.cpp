#include "platform/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CResult<CString> ReadSmallFile(const CString& path, size_t maxBytes)
{
    auto fail = [&path](int err) { return CFailure::Platform(err, path); };
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    if (uint64_t(st.st_size) > maxBytes)
        return fail(EFBIG);
    CString content;
    content.reserve(size_t(st.st_size));
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (content.size() + size_t(n) > maxBytes)  // grew while read
            return fail(EFBIG);
        content.append(block, size_t(n));
    }
    return content;
}
