// Trees and image contexts set up by hand, with the numbers the layout
// planner would give them, for the UDF builder tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/file_entry.h"
#include "core/image_builder.h"
#include "support/scoped_env.h"

// A new child of parent (or a lone node when parent is null) with its three
// names, its depth and, for a file, its size.
CFileEntry* AddTestNode(CFileEntry* parent, const std::string& name, bool directory, uint64_t size = 0);

// Sets a folder's stream length from its children, as the planner does.
void SizeTestStream(CFileEntry* folder);

// Fills builder with the worked example: a.txt (100 bytes) and the empty
// folder sub, numbered as the planner numbers them; label and creation date
// applied to the volume settings; zone +540 (the caller sets TZ to JST-9
// with a ScopedTimeZone).
void SetUpWorkedExample(CImageBuilder& builder, bool bridge);

// Receives a run of bytes that begins at a sector.
typedef std::function<void(uint64_t sector, const uint8_t* bytes, size_t count)> SectorWriter;

// Builds every UDF structure of builder (no file data, no ISO 9660
// structures) and hands each to write at its planned sector.
void EmitUdfStructures(const CImageBuilder& builder, const SectorWriter& write);

// Places every UDF structure of builder at its planned sector (file data
// stays zero unless given for the first file) and returns the image.
std::vector<uint8_t> AssembleUdfImage(const CImageBuilder& builder, const uint8_t* firstFileData = nullptr,
                                      uint32_t firstFileBytes = 0);

constexpr const char* WORKED_LABEL = "WORKED";
