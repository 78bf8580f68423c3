// Small images, built byte by byte, whose structures multiply the work of a
// reader: many identifiers naming one File Entry of many extents, folders
// whose directory extents overlap, a folder stream that is not recorded,
// path tables of many records naming one deep folder. Each is a valid frame
// (volume descriptors, tags with their checksums and CRCs) around one such
// structure, so that a reader reaches it. Used by the reader's tests and by
// the image-reader fuzz target as seeds; nothing here links the test
// framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

typedef std::vector<uint8_t> Bytes;

// UDF: the root folder holds `identifiers` File Identifier Descriptors that
// all name one File Entry, whose data are `extents` extents of one block
// each, every other block of the partition (so that none follow each other).
Bytes UdfSharedFileEntry(uint32_t identifiers, uint32_t extents);

// UDF: the root folder's stream is `folderBytes` long, allocated but not
// recorded (extents of type 1); `imageBytes` is the length the image is to
// have (the partition reaches its end). The bytes returned are the head of
// the image, to be extended with zeros (WriteImage makes the file sparse).
Bytes UdfUnrecordedRoot(uint64_t folderBytes, uint64_t imageBytes);

// ISO 9660: the root's directory extent is `sectors` sectors full of file
// records of 34 bytes; `folders` - 1 records of it are folders whose
// directory extents begin one sector further each, inside the same run.
Bytes IsoFoldersOverOneRun(uint32_t sectors, uint32_t folders);

// ISO 9660: a chain of `depth` folders, each in the one before, and path
// tables (L and M) of `records` records: the root's, then records that all
// name the deepest folder.
Bytes IsoDeepPathTable(uint32_t depth, uint32_t records);

// Writes the bytes to path and, when length is larger, extends the file to
// length bytes without writing them (a sparse file where the file system
// allows). False when the file cannot be written.
bool WriteImage(const std::string& path, const Bytes& bytes, uint64_t length = 0);

}  // namespace hostile
