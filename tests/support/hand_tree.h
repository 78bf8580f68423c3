// Source trees built by hand for the structure builders: nodes filled the
// way the scan and the planner fill them, without touching the disk, and
// the worked example (a.txt of 100 bytes and the empty folder sub) numbered
// as the planner numbers it for ISO 9660 with Joliet and for UDF.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_entry.h"
#include "core/image_plan.h"
#include "support/scoped_env.h"

namespace hand_tree {

// Local time is UTC in the ISO 9660 and planner tests (a ScopedTimeZone of
// this zone), so recording dates are predictable.
constexpr const char* TEST_ZONE = "UTC";

// The time of the nodes of the UDF tests: 2010-01-14 00:00 in Tokyo.
constexpr int64_t UDF_NODE_TIME = 1263394800;

// The label the UDF worked example applies to the volume settings.
constexpr const char* WORKED_LABEL = "WORKED";

// Sets a node's long, short (the long one when empty) and UCS-2 names (the
// d-string is made from the UCS-2 name).
void Name(CFileEntry* e, const CString& name, const CString& shortName);

// A new child of parent (or a lone node below "/src" when parent is null)
// with its names, path, depth and, for a file, its size in all three
// hierarchies.
CFileEntry* Add(CFileEntry* parent, const CString& name, bool directory, uint64_t size = 0,
                const CString& shortName = CString(), int64_t time = 1000000000);
// A node of the UDF tests: Add with UDF_NODE_TIME.
CFileEntry* UdfNode(CFileEntry* parent, const std::string& name, bool directory, uint64_t size = 0);

// Sets a folder's UDF stream length from its children, as the planner does.
void SizeStream(CFileEntry* folder);

// Empties the plan and names its root (folder number 1, the only folder).
void InitRoot(ImagePlan& b, const CString& name = "src", int64_t time = 1072000000);

// The worked example, with the numbers Joliet  (CD-ROM) gives it.
void BuildWorkedExample(ImagePlan& b);

// The worked example for UDF (bridge: with ISO 9660 and Joliet beside it),
// numbered as the planner numbers it; label and creation date applied to
// the volume settings; zone +540 (the caller sets TZ to JST-9 with a
// ScopedTimeZone).
void BuildUdfWorkedExample(ImagePlan& b, bool bridge);

}  // namespace hand_tree
