// ECMA-119 9.1 directory records and 6.8.1 directory extents, for either
// hierarchy; the records' fields are in iso9660/record_fields.h.
#pragma once

#include <cstdint>

#include "iso9660/record_fields.h"

class CFileEntry;
struct IsoHierarchy;

// Writes the folder's directory extent in the hierarchy from the start of
// the zeroed buffer; returns the bytes used (0 and nothing written for a
// file). With a null buffer it only measures.
unsigned BuildDirectoryExtent(const CFileEntry& dir, const IsoHierarchy& hierarchy, uint8_t* buffer,
                              unsigned sectorSize);
unsigned DirectoryExtentLength(const CFileEntry& dir, const IsoHierarchy& hierarchy, unsigned sectorSize);
