// The two ISO 9660 hierarchies of an image, the primary one (8.3 names) and
// the Joliet supplementary one (UCS-2 long names), told apart by what they
// read from the nodes and the image context: which name, which location and
// size fields, which path table fields. Directory records, path tables,
// their allocation and their emission are each written once over this.
#pragma once

#include <cstdint>

#include "core/file_entry.h"
#include "core/image_plan.h"

struct IsoHierarchy {
    IsoHierarchyId id;
    bool bUcs2Names;

    // The node's planned extent in this hierarchy: where its records say it
    // lies (CFileEntry::IsoSector) and its bytes.
    uint32_t Location(const CFileEntry& e) const { return e.IsoSector(id); }
    uint64_t CFileEntry::*pSize;
    // The bytes of the image's path tables of this hierarchy (each lies
    // where the sector map places it).
    uint32_t ImagePlan::*pPathTableSize;
    // Bytes 0 to 32 of the node's directory record.
    int (*pFillRecord)(const CFileEntry& node, uint8_t* dest);
    // Heads of the node's path table records, type L and type M.
    int (*pFillPathRecordL)(const CFileEntry& node, uint8_t* dest);
    int (*pFillPathRecordM)(const CFileEntry& node, uint8_t* dest);

    // The node's identifier in this hierarchy, without a version suffix.
    const uint8_t* Name(const CFileEntry& e) const;
    unsigned NameLength(const CFileEntry& e) const;
    // ";1" in this hierarchy's encoding: after a file's identifier.
    const uint8_t* VersionSuffix() const;
    unsigned VersionSuffixLength() const;
};

const IsoHierarchy& GetHierarchy(IsoHierarchyId id);

// Both, in the order of their volume descriptors.
constexpr IsoHierarchyId ISO_HIERARCHIES[] = {HIERARCHY_ISO, HIERARCHY_JOLIET};
