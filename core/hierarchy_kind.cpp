#include "core/hierarchy_kind.h"

namespace {

struct HierarchyNames {
    HierarchyKind kind;
    const char* pszName;
    const char* pszShortName;
};

constexpr HierarchyNames NAMES[] = {
    {HIERARCHY_ISO, "ISO 9660", "ISO"},
    {HIERARCHY_JOLIET, "Joliet", "Joliet"},
    {HIERARCHY_UDF, "UDF", "UDF"},
    {HIERARCHY_ROCK_RIDGE, "Rock Ridge", "Rock Ridge"},
};
static_assert(sizeof NAMES / sizeof NAMES[0] == HIERARCHY_KIND_COUNT, "a name for every hierarchy");

const HierarchyNames& NamesOf(HierarchyKind kind)
{
    return NAMES[kind < HIERARCHY_KIND_COUNT ? kind : HIERARCHY_UDF];
}

}  // namespace

const char* HierarchyName(HierarchyKind kind)
{
    return NamesOf(kind).pszName;
}

const char* HierarchyShortName(HierarchyKind kind)
{
    return NamesOf(kind).pszShortName;
}
