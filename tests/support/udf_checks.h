// Checks of UDF structures that any test can run, on bytes built in memory
// or on an image read back from disk. The CRC and the checksum are computed
// here bit by bit, independently of the builders' table-driven code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The CRC-16 of ECMA-167 1/7.2.6, one bit at a time.
uint16_t ReferenceUdfCrc(const uint8_t* data, size_t count);

// A descriptor's tag: identifier, version 2 (or the one given), checksum,
// serial 0, CRC and CRC length over length - 16 bytes, and location.
::testing::AssertionResult IsUdfTag(const uint8_t* descriptor, uint16_t identifier, uint32_t location,
                                    uint32_t length, uint16_t version = 2);

// One File Identifier Descriptor of a directory stream, as it should be.
struct ExpectedFid {
    uint32_t offset;          // in the stream
    uint32_t tagLocation;     // block
    uint8_t characteristics;
    uint32_t icbBlock;
    uint32_t uniqueId;
    std::vector<uint8_t> identifier;  // empty for the parent identifier
};

// Checks every identifier of a stream and that the stream ends where the
// last identifier ends (the bytes after it, up to the end of its last block,
// are zero). stream must hold at least the whole blocks of the stream.
void CheckUdfDirectoryStream(const uint8_t* stream, uint32_t length, const std::vector<ExpectedFid>& fids);

// The essentials of a File Entry: tag, file type, permissions, link count,
// sizes, unique id, the two extended attributes and the allocation
// descriptors (length, block) in order.
struct ExpectedFileEntry {
    uint32_t block;
    bool directory;
    uint16_t linkCount;
    uint64_t informationLength;
    uint32_t uniqueId;
    std::vector<std::pair<uint32_t, uint32_t>> extents;
};
void CheckUdfFileEntry(const uint8_t* fe, const ExpectedFileEntry& expected);

// The 16-bit CS0 d-string bytes of an ASCII or UTF-8 text of the Basic
// Multilingual Plane: 0x10, then each character high byte first.
std::vector<uint8_t> CS0Bytes(const std::string& utf8);

// The worked example: a folder holding the file a.txt (100 bytes) and the
// empty folder sub. Checks every UDF sector of the image (272 sectors for
// "UDF", 288 for "UDF Bridge  (DVD-ROM)", where sectors 16-18 and 265-272
// belong to ISO 9660 and Joliet and are not looked at), the zero sectors in
// between, and the data of a.txt when data is given.
struct WorkedExampleExpectations {
    bool bridge = false;
    std::string label;               // the volume label (UTF-8)
    int32_t zoneMinutes = 0;         // g_nTimeZoneMinutes of the build
    const uint8_t* data = nullptr;   // the 100 bytes of a.txt, or null
};
void CheckUdfWorkedExample(const uint8_t* image, size_t size, const WorkedExampleExpectations& expected);
