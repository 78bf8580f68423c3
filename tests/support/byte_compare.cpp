#include "support/byte_compare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {

std::string HexBytes(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

namespace {

std::string HexRow(const uint8_t* data, size_t size, size_t from, uint64_t base)
{
    char line[128];
    int n = std::snprintf(line, sizeof line, "%10llx:", (unsigned long long)(base + from));
    std::string out(line, size_t(n));
    for (size_t i = from; i < from + 16; ++i) {
        if (i < size) {
            std::snprintf(line, sizeof line, " %02x", data[i]);
            out += line;
        } else {
            out += "   ";
        }
    }
    return out;
}

size_t ReadFull(int fd, uint8_t* dest, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, dest + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

constexpr size_t BLOCK = size_t(1) << 20;

}  // namespace

std::string DescribeFirstDifference(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize, uint64_t base)
{
    const size_t common = aSize < bSize ? aSize : bSize;
    size_t at = 0;
    while (at < common && a[at] == b[at])
        ++at;
    if (at == common && aSize == bSize)
        return "";
    char head[160];
    std::snprintf(head, sizeof head, "first difference at offset %llu (0x%llx); sizes %zu and %zu\n",
                  (unsigned long long)(base + at), (unsigned long long)(base + at), aSize, bSize);
    std::string out = head;
    const size_t rowStart = at & ~size_t(15);
    const size_t from = rowStart >= 32 ? rowStart - 32 : 0;
    for (size_t row = from; row <= rowStart + 32; row += 16) {
        if (row >= aSize && row >= bSize)
            break;
        out += "  expected " + HexRow(a, aSize, row, base) + "\n";
        out += "  actual   " + HexRow(b, bSize, row, base) + "\n";
    }
    return out;
}

std::string DescribeFirstDifference(const std::string& a, const std::string& b, uint64_t base)
{
    return DescribeFirstDifference(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                                   reinterpret_cast<const uint8_t*>(b.data()), b.size(), base);
}

std::string CompareFiles(const std::string& expectedPath, const std::string& actualPath)
{
    const int fa = ::open(expectedPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(actualPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0 || fb < 0) {
        if (fa >= 0)
            ::close(fa);
        if (fb >= 0)
            ::close(fb);
        return "cannot open " + (fa < 0 ? expectedPath : actualPath);
    }
    std::unique_ptr<uint8_t[]> a(new uint8_t[BLOCK]), b(new uint8_t[BLOCK]);
    uint64_t offset = 0;
    std::string problem;
    for (;;) {
        const size_t na = ReadFull(fa, a.get(), BLOCK);
        const size_t nb = ReadFull(fb, b.get(), BLOCK);
        problem = DescribeFirstDifference(a.get(), na, b.get(), nb, offset);
        if (!problem.empty() || na < BLOCK)
            break;
        offset += na;
    }
    ::close(fa);
    ::close(fb);
    return problem.empty() ? "" : actualPath + " differs from " + expectedPath + ": " + problem;
}

StreamComparer::StreamComparer(const std::string& expectedPath)
    : m_fd(::open(expectedPath.c_str(), O_RDONLY | O_CLOEXEC)), m_path(expectedPath), m_pBlock(new uint8_t[BLOCK])
{
    if (m_fd < 0)
        m_problem = "cannot open " + expectedPath;
}

StreamComparer::~StreamComparer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool StreamComparer::Feed(const uint8_t* data, size_t count)
{
    while (m_problem.empty() && count > 0) {
        const size_t want = count < BLOCK ? count : BLOCK;
        const size_t got = ReadFull(m_fd, m_pBlock.get(), want);
        if (got < want) {
            m_problem = "stream longer than " + m_path + " (" + std::to_string(m_offset + got) + " bytes)";
            break;
        }
        if (std::memcmp(m_pBlock.get(), data, want) != 0) {
            m_problem = "stream differs from " + m_path + ": " +
                        DescribeFirstDifference(m_pBlock.get(), want, data, want, m_offset);
            break;
        }
        m_offset += want;
        data += want;
        count -= want;
    }
    return m_problem.empty();
}

std::string StreamComparer::Finish()
{
    if (m_problem.empty()) {
        uint8_t extra;
        if (ReadFull(m_fd, &extra, 1) == 1)
            m_problem = "stream ended at " + std::to_string(m_offset) + ", before the end of " + m_path;
    }
    return m_problem;
}

}  // namespace testsupport
