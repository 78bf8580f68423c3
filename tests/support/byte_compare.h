// Byte comparisons that say where and how two byte runs differ: a hex dump
// of both sides around the first difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

// The bytes as upper-case hex pairs separated by spaces ("0A FF 10").
std::string HexBytes(const uint8_t* data, size_t size);

// "" when equal; otherwise the offset of the first difference (plus `base`)
// and 16-byte rows of both sides around it.
std::string DescribeFirstDifference(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize,
                                    uint64_t base = 0);
std::string DescribeFirstDifference(const std::string& a, const std::string& b, uint64_t base = 0);

// Compares two files in 1 MiB blocks; "" when equal.
std::string CompareFiles(const std::string& expectedPath, const std::string& actualPath);

// Compares a stream arriving in pieces with a file, block by block, without
// holding either whole (for files of several GiB).
class StreamComparer {
public:
    explicit StreamComparer(const std::string& expectedPath);
    ~StreamComparer();
    // Returns false once a difference was found (stop streaming).
    bool Feed(const uint8_t* data, size_t count);
    // "" when the stream equalled the file byte for byte, end included.
    std::string Finish();

private:
    int m_fd = -1;
    std::string m_path;
    uint64_t m_offset = 0;
    std::string m_problem;
    std::unique_ptr<uint8_t[]> m_pBlock;
};

}  // namespace testsupport
