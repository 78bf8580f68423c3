// Ways of copying the files named on standard input (one path a line) into
// one output file, to choose how the writer moves the data of large files:
//
//   copy_blocks MODE BLOCK OUTPUT < list
//
// MODE: rw (read and write in turn through one page-aligned buffer),
// thread (a reader thread fills a ring of three buffers while this thread
// writes), cfr (copy_file_range from each file into the output). BLOCK: the
// size of each read and write in KiB. Prints nothing; time it from outside.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

char* Aligned(size_t bytes)
{
    void* memory = nullptr;
    if (::posix_memalign(&memory, 4096, bytes) != 0)
        std::exit(1);
    return static_cast<char*>(memory);
}

void WriteAll(int out, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(out, data, n);
        if (put <= 0) {
            std::perror("write");
            std::exit(1);
        }
        data += put;
        n -= size_t(put);
    }
}

int OpenIn(const std::string& path)
{
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return in;
}

void ReadWrite(const std::vector<std::string>& files, size_t block, int out)
{
    char* buffer = Aligned(block);
    for (const std::string& path : files) {
        const int in = OpenIn(path);
        ssize_t n;
        while ((n = ::read(in, buffer, block)) > 0)
            WriteAll(out, buffer, size_t(n));
        ::close(in);
    }
}

void CopyRange(const std::vector<std::string>& files, size_t block, int out)
{
    for (const std::string& path : files) {
        const int in = OpenIn(path);
        ssize_t n;
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, block, 0)) > 0) {
        }
        if (n < 0) {
            std::perror("copy_file_range");
            std::exit(1);
        }
        ::close(in);
    }
}

// A ring of three buffers: the reader fills, the writer empties.
void Threaded(const std::vector<std::string>& files, size_t block, int out)
{
    constexpr int RING = 3;
    std::vector<char*> buffers;
    for (int i = 0; i < RING; ++i)
        buffers.push_back(Aligned(block));
    std::vector<ssize_t> filled(RING, -1);  // -1 free, 0 end, else bytes
    std::mutex mutex;
    std::condition_variable changed;
    std::thread reader([&] {
        int slot = 0;
        for (const std::string& path : files) {
            const int in = OpenIn(path);
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return filled[slot] < 0; });
                }
                const ssize_t n = ::read(in, buffers[slot], block);
                if (n <= 0)
                    break;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    filled[slot] = n;
                }
                changed.notify_all();
                slot = (slot + 1) % RING;
            }
            ::close(in);
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return filled[slot] < 0; });
        filled[slot] = 0;
        changed.notify_all();
    });
    for (int slot = 0;; slot = (slot + 1) % RING) {
        ssize_t n;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return filled[slot] >= 0; });
            n = filled[slot];
        }
        if (n == 0)
            break;
        WriteAll(out, buffers[slot], size_t(n));
        {
            std::lock_guard<std::mutex> lock(mutex);
            filled[slot] = -1;
        }
        changed.notify_all();
    }
    reader.join();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_blocks rw|thread|cfr BLOCK_KIB OUTPUT < list\n");
        return 2;
    }
    const std::string mode = argv[1];
    const size_t block = size_t(std::atol(argv[2])) << 10;
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || block == 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::vector<std::string> files;
    for (std::string path; std::getline(std::cin, path);)
        files.push_back(path);
    if (mode == "rw")
        ReadWrite(files, block, out);
    else if (mode == "thread")
        Threaded(files, block, out);
    else if (mode == "cfr")
        CopyRange(files, block, out);
    else
        return 2;
    return ::close(out) == 0 ? 0 : 1;
}
