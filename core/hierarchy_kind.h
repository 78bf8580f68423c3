// The hierarchies an image may hold, and their names: one list for the
// planner's sector map (whose path tables and directory extents belong to
// one of the two ISO 9660 hierarchies) and for the reader's lines.
#pragma once

#include <cstdint>

enum HierarchyKind : uint8_t {
    HIERARCHY_ISO = 0,     // ISO 9660, the primary volume (8.3 names)
    HIERARCHY_JOLIET = 1,  // the Joliet supplementary volume (UCS-2 long names)
    HIERARCHY_UDF = 2,
    // The primary volume's records read with their Rock Ridge entries
    // (IEEE P1282 over P1281): long names, POSIX attributes, links, deep
    // folders at their places.
    HIERARCHY_ROCK_RIDGE = 3,
};
constexpr unsigned HIERARCHY_KIND_COUNT = 4;

// The two that the ISO 9660 structures are written for (HIERARCHY_ISO,
// HIERARCHY_JOLIET).
typedef HierarchyKind IsoHierarchyId;

// "ISO 9660", "Joliet", "UDF", "Rock Ridge".
const char* HierarchyName(HierarchyKind kind);
// The name in the printed sector map: "ISO", "Joliet", "UDF", "Rock Ridge".
const char* HierarchyShortName(HierarchyKind kind);
