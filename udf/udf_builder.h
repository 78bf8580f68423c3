// The UDF structures of a planned image that read the whole plan: the
// volume recognition sequence, the volume descriptor sequences, the anchor,
// the integrity sequence, the file set descriptor and the UDF 2.50 metadata
// files' entries, over a const view of the plan's data.
#pragma once

#include <cstdint>

#include "core/image_plan.h"

class CUdfBuilder {
public:
    explicit CUdfBuilder(const ImagePlan& plan) : m_plan(plan) {}

    void BuildBea01(uint8_t* buffer) const;
    void BuildNsr02(uint8_t* buffer) const;
    void BuildNsr03(uint8_t* buffer) const;
    void BuildTea01(uint8_t* buffer) const;
    void BuildAnchor(uint8_t* buffer, uint32_t location) const;
    void BuildUdfPvd(uint8_t* buffer, uint32_t location) const;
    void BuildImplUseVd(uint8_t* buffer, uint32_t location) const;
    void BuildPartitionDesc(uint8_t* buffer, uint32_t location) const;
    void BuildLogicalVolumeDesc(uint8_t* buffer, uint32_t location) const;
    void BuildUnallocSpaceDesc(uint8_t* buffer, uint32_t location) const;
    void BuildTerminatingDesc(uint8_t* buffer, uint32_t location) const;
    void BuildIntegrityDesc(uint8_t* buffer, uint32_t location) const;
    void BuildFileSetDesc(uint8_t* buffer, uint32_t location) const;
    void BuildVolumeSetId(uint8_t* field, uint8_t size) const;
    // UDF 2.50: the Extended File Entry of the metadata file or of its
    // mirror (OSTA UDF 2.50 2.2.13), at the partition block given.
    void BuildMetadataFileEntry(uint8_t* buffer, uint32_t block, bool mirror) const;

private:
    const ImagePlan& m_plan;
};
