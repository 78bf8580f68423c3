// The volume settings in the INI file: section "VolumeInfo", 36 keys read and
// written in one fixed order. Texts are stored as they are; numbers as their
// unsigned decimal text, of which a load keeps the low 16 bits.
#include <type_traits>

#include "core/volume_settings.h"
#include "platform/profile.h"

namespace {

const char PROFILE_SECTION[] = "VolumeInfo";

// Calls text(key, member) or number(key, member, default) for every key, in
// the order of the file. Settings may be const (saving) or not (loading).
template <class Settings, class TextFn, class NumberFn>
void ForEachProfileKey(Settings& s, TextFn text, NumberFn number)
{
    static_assert(std::is_same_v<std::remove_const_t<Settings>, CVolumeSettings>);
    text("ISO_PVD_OS", s.m_strSystemId);
    text("ISO_PVD_VolSetID", s.m_strVolumeSet);
    number("ISO_PVD_VolSetSize", s.m_nVolumeSetSize, 1u);
    number("ISO_PVD_VolNumber", s.m_nVolumeSequence, 1u);
    text("ISO_PVD_Publisher", s.m_strPublisher);
    text("ISO_PVD_Prepare", s.m_strPreparer);
    text("ISO_PVD_Application", s.m_strApplication);
    text("ISO_PVD_Copyright", s.m_strCopyrightFile);
    text("ISO_PVD_Abstract", s.m_strAbstractFile);
    text("ISO_PVD_Biblographic", s.m_strBibliographicFile);
    auto date = [&](const CString& prefix, auto& t) {
        number(prefix + "Year", t.wYear, 0u);
        number(prefix + "Month", t.wMonth, 0u);
        number(prefix + "Day", t.wDay, 0u);
        number(prefix + "Hour", t.wHour, 0u);
        number(prefix + "Minute", t.wMinute, 0u);
        number(prefix + "Second", t.wSecond, 0u);
    };
    date("ISO_PVD_Creation_", s.m_creationTime);
    date("ISO_PVD_Modification_", s.m_modificationTime);
    date("ISO_PVD_Expiration_", s.m_expirationTime);
    date("ISO_PVD_Effective_", s.m_effectiveTime);
    text("UDF_PVD_ImplID", s.m_strUdfImplId);
    number("ISO_RockRidge", s.m_nRockRidge, 0u);
}

}  // namespace

void CVolumeSettings::LoadProfile(const CString& iniPath)
{
    const CProfileFile file(iniPath);
    ForEachProfileKey(
        *this,
        [&](const CString& key, CString& member) { member = file.GetText(PROFILE_SECTION, key, CString()); },
        [&](const CString& key, uint16_t& member, uint32_t def) {
            member = static_cast<uint16_t>(file.GetNumber(PROFILE_SECTION, key, def) & 0xFFFFu);
        });
}

BOOL CVolumeSettings::SaveProfile(const CString& iniPath) const
{
    bool result = true;
    ForEachProfileKey(
        *this,
        [&](const CString& key, const CString& member) {
            result = WriteProfileText(iniPath, PROFILE_SECTION, key, member);
        },
        [&](const CString& key, const uint16_t& member, uint32_t) {
            result = WriteProfileNumber(iniPath, PROFILE_SECTION, key, member);
        });
    return result ? TRUE : FALSE;
}
