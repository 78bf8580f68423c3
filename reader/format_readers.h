// The format readers behind CImageReader::Read.
#pragma once

#include <cstdint>

#include "core/sector_map.h"

// SECTOR_SIZE as a 64-bit number: a sector number times SECTOR is a byte
// offset of any image.
constexpr uint64_t SECTOR = SECTOR_SIZE;

class CImageReader;

// Reads the hierarchy of the primary (joliet false) or Joliet supplementary
// volume descriptor at the given sector, with its path tables.
void ReadIsoHierarchy(CImageReader& reader, uint32_t descriptorSector, bool joliet);

// Reads the UDF volume when the image has an anchor or a recognition
// sequence: anchors, both volume descriptor sequences, the integrity
// sequence, the file set and the hierarchy below its root.
void ReadUdfVolume(CImageReader& reader);
