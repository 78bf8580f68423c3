// The plain-copy floor of the benchmark: reads every file named on standard
// input (one path a line) with 1 MiB reads and appends it to one output file
// with 1 MiB writes, through one page-aligned buffer (a buffer a few bytes
// past a page boundary makes the kernel's copies markedly slower, and the
// floor is the fastest plain copy).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: copy_floor OUTPUT < list\n");
        return 2;
    }
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr size_t BLOCK = 1 << 20;
    void* memory = nullptr;
    if (::posix_memalign(&memory, 4096, BLOCK) != 0) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    char* const block = static_cast<char*>(memory);
    size_t used = 0;
    std::string path;
    while (std::getline(std::cin, path)) {
        const int in = ::open(path.c_str(), O_RDONLY);
        if (in < 0) {
            std::perror(path.c_str());
            return 1;
        }
        for (;;) {
            const ssize_t n = ::read(in, block + used, BLOCK - used);
            if (n < 0) {
                std::perror(path.c_str());
                return 1;
            }
            if (n == 0)
                break;
            used += size_t(n);
            if (used == BLOCK) {
                if (::write(out, block, used) != ssize_t(used)) {
                    std::perror(argv[1]);
                    return 1;
                }
                used = 0;
            }
        }
        ::close(in);
    }
    if (used > 0 && ::write(out, block, used) != ssize_t(used)) {
        std::perror(argv[1]);
        return 1;
    }
    return ::close(out) == 0 ? 0 : 1;
}
