// The UDF structures of a planned or hand-built tree placed at their
// sectors, for the UDF builder tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/image_plan.h"
#include "support/hand_tree.h"
#include "support/scoped_env.h"

// Receives a run of bytes that begins at a sector.
typedef std::function<void(uint64_t sector, const uint8_t* bytes, size_t count)> SectorWriter;

// Builds every UDF structure of builder (no file data, no ISO 9660
// structures) and hands each to write at its planned sector.
void EmitUdfStructures(const ImagePlan& builder, const SectorWriter& write);

// Places every UDF structure of builder at its planned sector (file data
// stays zero unless given for the first file) and returns the image.
std::vector<uint8_t> AssembleUdfImage(const ImagePlan& builder, const uint8_t* firstFileData = nullptr,
                                      uint32_t firstFileBytes = 0);
