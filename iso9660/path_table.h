// ECMA-119 9.4 path table records: the length rule shared by the planner,
// which sizes the tables, and the table builders.
#pragma once

#include <cstdint>

class CFileEntry;

// Bytes of the entry's record in the ISO / Joliet path table: 10 for the
// root (the first directory), else 8 + the identifier, padded to even.
uint32_t IsoPathRecordLength(const CFileEntry& dir, bool bRoot);
uint32_t JolietPathRecordLength(const CFileEntry& dir, bool bRoot);
