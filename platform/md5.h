// The MD5 message digest (RFC 1321), fed in pieces of any length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t MD5_DIGEST_BYTES = 16;
using Md5Digest = std::array<uint8_t, MD5_DIGEST_BYTES>;

class CMd5 {
public:
    CMd5() { Reset(); }
    void Reset();
    void Update(const void* data, size_t length);
    // The digest of everything fed so far; the sum can be fed further.
    Md5Digest Digest() const;

private:
    static constexpr size_t BLOCK = 64;
    // Processes `blocks` whole 64-byte blocks.
    void Compress(const uint8_t* data, size_t blocks);

    uint32_t m_state[4];
    uint64_t m_nBytes = 0;  // message length so far
    uint8_t m_pending[BLOCK];
};

// 32 lowercase hexadecimal digits.
void Md5Hex(const Md5Digest& digest, char out[2 * MD5_DIGEST_BYTES]);
