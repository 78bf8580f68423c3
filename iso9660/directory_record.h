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

// The node's records in the two hierarchies: their lengths, and the number
// of records describing it (1, or more for a file of 4 GiB or more:
// multi-extent).
unsigned IsoRecordLength(const CFileEntry& node);
unsigned JolietRecordLength(const CFileEntry& node);
unsigned IsoSectionCount(const CFileEntry& node);
// Bytes 0 to 32 of the node's (first) directory record in each hierarchy.
int FillIsoRecord(const CFileEntry& node, uint8_t* dest);
int FillJolietRecord(const CFileEntry& node, uint8_t* dest);
// The folder's directory extent in each hierarchy, without Rock Ridge
// (BuildDirectoryExtent), and the bytes it takes, measured by the same
// placement rule without writing (0 for a file).
unsigned BuildIsoDirectory(const CFileEntry& node, uint8_t* buffer, unsigned sectorSize);
unsigned BuildJolietDirectory(const CFileEntry& node, uint8_t* buffer, unsigned sectorSize);
unsigned IsoDirectoryLength(const CFileEntry& node, unsigned sectorSize);
unsigned JolietDirectoryLength(const CFileEntry& node, unsigned sectorSize);
