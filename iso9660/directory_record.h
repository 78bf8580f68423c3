// ECMA-119 9.1 directory records and 6.8.1 directory extents, for either
// hierarchy; the records' fields are in iso9660/record_fields.h.
#pragma once

#include <cstdint>

#include "iso9660/record_fields.h"
#include "iso9660/rock_ridge.h"

class CFileEntry;
struct IsoHierarchy;

// Rock Ridge in the records of one folder's extent (the primary hierarchy
// only): the System Use entries of every record, and the folder's
// continuation areas for those that do not fit.
struct RockRidgeRecords {
    bool bRational = false;
    ContinuationSpace space;
    CSystemUseEntries entries;  // of the record being placed
};

// Writes the folder's directory extent in the hierarchy from the start of
// the zeroed buffer; returns the bytes used (0 and nothing written for a
// file). With a null buffer it only measures. With rr, every record carries
// its Rock Ridge entries and the continuation areas are taken from (and,
// with rr->space.pBuffer, written into) rr->space; without it, stored links
// are left out (the hierarchy cannot hold them).
unsigned BuildDirectoryExtent(const CFileEntry& dir, const IsoHierarchy& hierarchy, uint8_t* buffer,
                              unsigned sectorSize, RockRidgeRecords* rr = nullptr);
unsigned DirectoryExtentLength(const CFileEntry& dir, const IsoHierarchy& hierarchy, unsigned sectorSize,
                               RockRidgeRecords* rr = nullptr);
