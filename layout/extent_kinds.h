// The kinds of extent of the planned sector map: what each builds and what
// it holds in words.
#pragma once

#include <cstdint>

#include "core/image_plan.h"
#include "core/sector_map.h"
#include "platform/framework.h"

// Fills the zeroed buffer (extent.nCount sectors) with the structure of one
// extent of the map, one built whole (IsBuiltWhole). FALSE when the
// structure did not come out the length the plan gave it.
BOOL BuildExtent(const ImagePlan& plan, const SectorExtent& extent, uint8_t* buffer);
// False for zeros, file data and the UDF 2.50 metadata file's content (the
// mirror's extents emitted again): the writer emits those itself.
bool IsBuiltWhole(ExtentKind kind);

// One line of the sector map: what the extent holds, with the numbers the
// plan gave it ("ISO directory extent of sub", "data of a.txt (100 bytes)").
CString DescribeExtent(const ImagePlan& plan, const SectorExtent& extent);
