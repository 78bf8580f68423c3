// Limits of the on-disc formats that the layout planner, the structure
// builders and the reader share: names, extents, counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- Names -----------------------------------------------------------------

// ISO 9660 8.3 names (ECMA-119 7.5, level 1): the bytes of a folder's name,
// and of a file's name with its dot.
constexpr size_t ISO_MAX_FOLDER_NAME = 8;
constexpr size_t ISO_MAX_FILE_NAME = 12;
// Joliet names: 64 UCS-2 units (the limit Joliet sets), or 103 with
// ImageOptions::bJolietLong (as much as a directory record holds:
// 33 + 2 x 103 + 4 bytes of ";1" and padding stay within 255).
constexpr int JOLIET_MAX_NAME = 64;
constexpr int JOLIET_LONG_MAX_NAME = 103;
// The extension a shortened Joliet name keeps: at most this many units
// from the last "." (none when the name begins there).
constexpr size_t JOLIET_KEPT_EXTENSION = 16;
inline size_t KeptJolietExtension(const std::u16string& units)
{
    const size_t dot = units.rfind(u'.');
    return dot != std::u16string::npos && dot > 0 && units.size() - dot <= JOLIET_KEPT_EXTENSION ? units.size() - dot
                                                                                              : 0;
}

// The bytes of a UDF file identifier (a d-string of up to 127 UCS-2
// characters, or 254 of 8 bits, after its compression id): L_FI of a File
// Identifier Descriptor is one byte (ECMA-167 4/14.4.5).
constexpr uint32_t UDF_MAX_IDENTIFIER_BYTES = 255;

// --- Extents and counts ----------------------------------------------------

// The largest section of an ISO 9660 / Joliet file extent: a file of 4 GiB
// or more is recorded as several directory records (ECMA-119 6.5.1, the
// multi-extent flag), every section but the last of this many bytes.
constexpr uint64_t ISO_MAX_SECTION = 0xFFFFF800u;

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
