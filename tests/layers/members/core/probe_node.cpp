#include "core/probe_node.h"

unsigned CProbeNode::Depth() const { return m_nDepth; }
