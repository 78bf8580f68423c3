// Reading the planned sector map: what each extent holds, in words.
#pragma once

#include "core/image_plan.h"
#include "core/sector_map.h"
#include "platform/framework.h"

// The sector where the image's own descriptors and records say the
// extent's structure lies (a directory's location field, a File Entry's
// block, ...): the extent's first sector, unless plan and map disagree.
uint64_t RecordedSector(const ImagePlan& image, const SectorExtent& extent);

// One line of the sector map: what the extent holds, with the numbers the
// plan gave it ("ISO directory extent of sub", "data of a.txt (100 bytes)").
CString DescribeExtent(const ImagePlan& image, const SectorExtent& extent);
