// Typed writers for the number encodings of ECMA-119 and ECMA-167.
//
// ECMA-119 7.2 / 7.3: 16- and 32-bit numbers in little-endian, big-endian or
// both-byte order (little-endian half first, then the big-endian half).
// ECMA-167 1/7.1: UDF numbers are little-endian.
// Every writer stores bytes one by one, so the result does not depend on the
// host's byte order, and a both-byte-order field is written in one call.
#pragma once

#include <cstdint>

inline void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void PutLE64(uint8_t* p, uint64_t v)
{
    PutLE32(p, uint32_t(v));
    PutLE32(p + 4, uint32_t(v >> 32));
}

inline void PutBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// ECMA-119 7.2.3: 4 bytes, little-endian then big-endian.
inline void PutBoth16(uint8_t* p, uint16_t v)
{
    PutLE16(p, v);
    PutBE16(p + 2, v);
}

// ECMA-119 7.3.3: 8 bytes, little-endian then big-endian.
inline void PutBoth32(uint8_t* p, uint32_t v)
{
    PutLE32(p, v);
    PutBE32(p + 4, v);
}

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | (uint64_t(GetLE32(p + 4)) << 32); }
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
