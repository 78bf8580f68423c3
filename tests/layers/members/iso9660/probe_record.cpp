#include "core/probe_node.h"

unsigned CProbeNode::BuildRecord(uint8_t* dest) const
{
    dest[0] = uint8_t(m_nDepth);
    return 1;
}
