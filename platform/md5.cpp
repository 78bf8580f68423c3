// MD5 as RFC 1321 3.1-3.5 defines it: padding to 56 bytes modulo 64, the
// 64-bit little-endian bit length, four rounds of sixteen steps over
// little-endian words.
#include "platform/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// T[i] = floor(2^32 x |sin(i + 1)|), RFC 1321 3.4.
constexpr uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

inline uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The auxiliary functions of RFC 1321 3.4.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }  // (x & y) | (~x & z)
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }  // (x & z) | (y & ~z)
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

}  // namespace

void CMd5::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_nBytes = 0;
}

// One step of round r: a = b + ((a + f(b, c, d) + x[k] + t) <<< s).
#define MD5_STEP(f, a, b, c, d, k, s, t) \
    a += f(b, c, d) + x[k] + (t);        \
    a = Rotl(a, s) + b

void CMd5::Compress(const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += BLOCK) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = Word(data + 4 * i);
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        // Round 1: x[i], shifts 7 12 17 22.
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            MD5_STEP(F, a, b, c, d, i, 7, T[i]);
            MD5_STEP(F, d, a, b, c, i + 1, 12, T[i + 1]);
            MD5_STEP(F, c, d, a, b, i + 2, 17, T[i + 2]);
            MD5_STEP(F, b, c, d, a, i + 3, 22, T[i + 3]);
        }
        // Round 2: x[(5i + 1) mod 16], shifts 5 9 14 20.
#pragma GCC unroll 4
        for (int i = 16; i < 32; i += 4) {
            MD5_STEP(G, a, b, c, d, (5 * i + 1) % 16, 5, T[i]);
            MD5_STEP(G, d, a, b, c, (5 * i + 6) % 16, 9, T[i + 1]);
            MD5_STEP(G, c, d, a, b, (5 * i + 11) % 16, 14, T[i + 2]);
            MD5_STEP(G, b, c, d, a, (5 * i + 16) % 16, 20, T[i + 3]);
        }
        // Round 3: x[(3i + 5) mod 16], shifts 4 11 16 23.
#pragma GCC unroll 4
        for (int i = 32; i < 48; i += 4) {
            MD5_STEP(H, a, b, c, d, (3 * i + 5) % 16, 4, T[i]);
            MD5_STEP(H, d, a, b, c, (3 * i + 8) % 16, 11, T[i + 1]);
            MD5_STEP(H, c, d, a, b, (3 * i + 11) % 16, 16, T[i + 2]);
            MD5_STEP(H, b, c, d, a, (3 * i + 14) % 16, 23, T[i + 3]);
        }
        // Round 4: x[7i mod 16], shifts 6 10 15 21.
#pragma GCC unroll 4
        for (int i = 48; i < 64; i += 4) {
            MD5_STEP(I, a, b, c, d, (7 * i) % 16, 6, T[i]);
            MD5_STEP(I, d, a, b, c, (7 * i + 7) % 16, 10, T[i + 1]);
            MD5_STEP(I, c, d, a, b, (7 * i + 14) % 16, 15, T[i + 2]);
            MD5_STEP(I, b, c, d, a, (7 * i + 21) % 16, 21, T[i + 3]);
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }
}
#undef MD5_STEP

void CMd5::Update(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t held = size_t(m_nBytes % BLOCK);
    m_nBytes += length;
    if (held > 0) {
        const size_t take = std::min(length, BLOCK - held);
        std::memcpy(m_pending + held, p, take);
        p += take;
        length -= take;
        held += take;
        if (held < BLOCK)
            return;
        Compress(m_pending, 1);
    }
    Compress(p, length / BLOCK);
    p += length / BLOCK * BLOCK;
    std::memcpy(m_pending, p, length % BLOCK);
}

Md5Digest CMd5::Digest() const
{
    CMd5 end(*this);
    const uint64_t bits = m_nBytes * 8;
    uint8_t tail[BLOCK + 8] = {0x80};
    const size_t held = size_t(m_nBytes % BLOCK);
    const size_t pad = held < 56 ? 56 - held : 120 - held;
    end.Update(tail, pad);
    for (int i = 0; i < 8; ++i)
        tail[i] = uint8_t(bits >> (8 * i));
    end.Update(tail, 8);
    Md5Digest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[size_t(4 * i + j)] = uint8_t(end.m_state[i] >> (8 * j));
    return digest;
}

void Md5Hex(const Md5Digest& digest, char out[2 * MD5_DIGEST_BYTES])
{
    static const char HEX[] = "0123456789abcdef";
    for (size_t i = 0; i < MD5_DIGEST_BYTES; ++i) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 15];
    }
}
