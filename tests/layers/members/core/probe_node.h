// A node class of the core floor whose record builder is defined a floor
// above it (iso9660/probe_record.cpp): the member check must refuse it,
// although nothing in core calls the builder.
#pragma once

#include <cstdint>

class CProbeNode {
public:
    unsigned Depth() const;
    unsigned BuildRecord(uint8_t* dest) const;

    unsigned m_nDepth = 0;
};
