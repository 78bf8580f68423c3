// Limits of the on-disc formats that the layout planner and the structure
// builders share.
#pragma once

#include <cstdint>

// The largest extent one UDF short allocation descriptor records: the
// extent length is a 30-bit field (ECMA-167 4/14.14.1.1), kept a whole
// number of 2048-byte blocks.
constexpr uint64_t UDF_MAX_EXTENT = 0x3FFFF800u;

// UDF 2.50: the largest extent of the metadata file or its mirror, a whole
// number of allocation units (32 blocks) below 2^30 bytes.
constexpr uint64_t UDF_MAX_METADATA_EXTENT = 0x3FFF0000u;
// The most short allocation descriptors the Extended File Entry of the
// metadata file holds: (2048 - 216) / 8.
constexpr uint32_t UDF_MAX_METADATA_EXTENTS = 229;

// The most allocation descriptors one File Entry holds within its block:
// a File Entry of 308 + 8 n bytes must fit in 2048 bytes.
constexpr uint32_t UDF_MAX_ALLOCATION_DESCRIPTORS = 217;

// Path table directory numbers are 16-bit (ECMA-119 9.4.4): at most this many
// folders in an image with ISO 9660 or Joliet.
constexpr uint32_t ISO_MAX_DIRECTORIES = 65535;

// Number of allocation descriptors a UDF file of size bytes needs: one per
// UDF_MAX_EXTENT bytes or part of it, and one (of length 0) for an empty file.
constexpr uint64_t UdfExtentCount(uint64_t size)
{
    return size == 0 ? 1 : (size + UDF_MAX_EXTENT - 1) / UDF_MAX_EXTENT;
}
