// The format readers behind CImageReader::Read.
#pragma once

#include <cstdint>
#include <functional>

#include "core/sector_map.h"

// SECTOR_SIZE as a 64-bit number: a sector number times SECTOR is a byte
// offset of any image.
constexpr uint64_t SECTOR = SECTOR_SIZE;

#include "platform/framework.h"

class CImageReader;
struct ImageHierarchy;
struct ImageRockRidge;

// Reads the hierarchy of the primary (joliet false) or Joliet supplementary
// volume descriptor at the given sector, with its path tables.
void ReadIsoHierarchy(CImageReader& reader, uint32_t descriptorSector, bool joliet);

// The ISO 9660 hierarchy against the Joliet one of the same image: each
// entry's name stands for its Joliet entry's, with the same hidden flag and
// recording date (and an empty file the same extent). With Rock Ridge, each
// name stands for its record's NM name instead.
void CheckIsoAgainstJoliet(CImageReader& reader);

// Reads the UDF volume when the image has an anchor or a recognition
// sequence: anchors, both volume descriptor sequences, the integrity
// sequence, the file set and the hierarchy below its root.
void ReadUdfVolume(CImageReader& reader);

// The recording date of a directory record (ECMA-119 9.1.5), also the
// short form of Rock Ridge's TF.
struct ImageTime;
ImageTime RecordingDate(const uint8_t* p);

// The modification time of a UDF node's (Extended) File Entry, with the
// fractions of its second (ECMA-167 1/7.3). False when it is not recorded
// or breaks the timestamp's rules (a fault the reader names).
struct ImageNode;
bool UdfModificationTime(const CImageReader& reader, const ImageNode& node, ImageTime* time, uint32_t* microseconds);

// Rock Ridge (reader/rock_ridge_reader.cpp).
// True when a System Use area opens with the SUSP indicator (SP, as the
// root's "." record holds it); *skip: the bytes to skip at the start of
// every other record's area.
bool FindSuspIndicator(const uint8_t* area, size_t length, unsigned* skip);
// True when an area opens with a whole entry of a SUSP or Rock Ridge
// signature (of version 1).
bool OpensWithSystemUseEntry(const uint8_t* area, size_t length);
// Reads the System Use entries of one record, and the continuation areas
// they chain, into rock; faults are problems of the Rock Ridge hierarchy.
// where: the record's path, put into words only for a problem.
// record: what the record is, for the entries it must hold.
enum SystemUseRecord { SU_NAMED, SU_DOT, SU_ROOT_SELF };
void ReadSystemUse(CImageReader& reader, const uint8_t* area, size_t length, const std::function<CString()>& where,
                   ImageRockRidge* rock, SystemUseRecord record);
// Appends the Rock Ridge hierarchy built from the ISO 9660 one, whose
// relocation nodes it marks.
void BuildRockRidgeHierarchy(CImageReader& reader, ImageHierarchy& iso);
// Writers of Joliet or UDF beside Rock Ridge record each link and special
// file of the Rock Ridge hierarchy as an empty file of its name there:
// those are marked special (no data, nothing to compare).
void MarkStandInsOfRockRidgeLinks(CImageReader& reader);
