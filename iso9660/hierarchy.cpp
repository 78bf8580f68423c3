#include "iso9660/hierarchy.h"

#include "iso9660/directory_record.h"
#include "iso9660/path_table.h"

namespace {

// A file's version suffix ";1" in the two identifier encodings.
constexpr uint8_t ISO_VERSION_SUFFIX[] = {0x3B, 0x31};
constexpr uint8_t JOLIET_VERSION_SUFFIX[] = {0x00, 0x3B, 0x00, 0x31};

const IsoHierarchy HIERARCHIES[] = {
    {HIERARCHY_ISO, false, &CFileEntry::m_nIsoSize,
     &ImagePlan::m_nIsoPathTableSize,
     &FillIsoRecord, &FillIsoPathRecordL, &FillIsoPathRecordM},
    {HIERARCHY_JOLIET, true, &CFileEntry::m_nJolietSize,
     &ImagePlan::m_nJolietPathTableSize,
     &FillJolietRecord, &FillJolietPathRecordL, &FillJolietPathRecordM},
};

}  // namespace

const IsoHierarchy& GetHierarchy(IsoHierarchyId id)
{
    return HIERARCHIES[id == HIERARCHY_JOLIET ? 1 : 0];
}

const uint8_t* IsoHierarchy::Name(const CFileEntry& e) const
{
    if (bUcs2Names)
        return e.GetJolietName().GetBuffer();
    return reinterpret_cast<const uint8_t*>(e.m_strShortName.data());
}

unsigned IsoHierarchy::NameLength(const CFileEntry& e) const
{
    return bUcs2Names ? unsigned(e.GetJolietName().GetByteLength()) : unsigned(e.m_strShortName.size());
}

const uint8_t* IsoHierarchy::VersionSuffix() const
{
    return bUcs2Names ? JOLIET_VERSION_SUFFIX : ISO_VERSION_SUFFIX;
}

unsigned IsoHierarchy::VersionSuffixLength() const
{
    return bUcs2Names ? sizeof JOLIET_VERSION_SUFFIX : sizeof ISO_VERSION_SUFFIX;
}
