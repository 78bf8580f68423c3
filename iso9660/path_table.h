// ECMA-119 9.4 path table records: the length rule shared by the planner,
// which sizes the tables, and the table builders.
#pragma once

#include <cstdint>

#include "core/file_entry.h"

struct IsoHierarchy;

enum PathTableType { PATH_TABLE_L, PATH_TABLE_M };

// Bytes of the entry's record in the hierarchy's path table: 10 for the
// root (the first directory), else 8 + the identifier, padded to even.
uint32_t PathRecordLength(const CFileEntry& dir, bool bRoot, const IsoHierarchy& hierarchy);
uint32_t IsoPathRecordLength(const CFileEntry& dir, bool bRoot);
uint32_t JolietPathRecordLength(const CFileEntry& dir, bool bRoot);

// Writes the hierarchy's path table of the directory list (in its order,
// whose positions are the directory numbers) into the zeroed buffer;
// returns its length in bytes.
int BuildPathTable(const CFileEntryArray& dirs, const IsoHierarchy& hierarchy, PathTableType type,
                   uint8_t* buffer);

// The heads of the node's path table records (type L and type M) in each
// hierarchy, up to the identifier.
int FillIsoPathRecordL(const CFileEntry& node, uint8_t* dest);
int FillIsoPathRecordM(const CFileEntry& node, uint8_t* dest);
int FillJolietPathRecordL(const CFileEntry& node, uint8_t* dest);
int FillJolietPathRecordM(const CFileEntry& node, uint8_t* dest);
