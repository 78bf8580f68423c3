// The ISO 9660 and Joliet structures of a planned image that read the whole
// plan: the volume descriptors (ECMA-119 8.3 to 8.5) and the path tables
// (9.4), over a const view of the plan's data.
#pragma once

#include <cstdint>

#include "core/image_plan.h"

class CIsoBuilder {
public:
    explicit CIsoBuilder(const ImagePlan& plan) : m_plan(plan) {}

    // --- Path tables (iso9660/path_table.cpp) ---
    int BuildIsoPathTableL(uint8_t* buffer) const;
    int BuildIsoPathTableM(uint8_t* buffer) const;
    int BuildJolietPathTableL(uint8_t* buffer) const;
    int BuildJolietPathTableM(uint8_t* buffer) const;

    // --- Volume descriptors (iso9660/volume_descriptor.cpp) ---
    void InitVolumeDescriptor(uint8_t* buffer) const;
    void BuildIsoPvd(uint8_t* buffer) const;
    void BuildJolietSvd(uint8_t* buffer) const;
    void BuildTerminator(uint8_t* buffer) const;

private:
    const ImagePlan& m_plan;
};
