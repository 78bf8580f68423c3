#include "core/volume_settings.h"

#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/module.h"
#include "platform/string_table.h"
#include "platform/text.h"

CVolumeSettings g_volumeSettings;

namespace {

constexpr size_t EXCLUDE_LIST_BLOCK = 10;

}  // namespace

BOOL IsDateUnset(const SYSTEMTIME* pTime)
{
    if (pTime == nullptr)
        return TRUE;
    return pTime->wYear == 0 && pTime->wMonth == 0 && pTime->wDay == 0 && pTime->wHour == 0 && pTime->wMinute == 0 &&
           pTime->wSecond == 0;
}

CVolumeSettings::CVolumeSettings()
{
    m_excludeList.reserve(EXCLUDE_LIST_BLOCK);
}

CVolumeSettings::~CVolumeSettings() = default;

void CVolumeSettings::ApplyLabelAndDate(const CString& label, const SYSTEMTIME* pDate, const SYSTEMTIME* pTime)
{
    m_strLabel = label;
    m_dLabel = m_strLabel;
    m_dVolumeSet = m_strVolumeSet.size() > 0 ? m_strVolumeSet : m_strLabel;
    if (!IsDateUnset(pDate)) {
        m_creationTime.wYear = pDate->wYear;
        m_creationTime.wMonth = pDate->wMonth;
        m_creationTime.wDay = pDate->wDay;
        if (pTime != nullptr) {
            m_creationTime.wHour = pTime->wHour;
            m_creationTime.wMinute = pTime->wMinute;
            m_creationTime.wSecond = pTime->wSecond;
        }
    }
}

void CVolumeSettings::LoadExcludeList()
{
    LoadExcludeList(GetExcludeFilePath());
}

void CVolumeSettings::LoadExcludeList(const CString& path)
{
    m_excludeList.clear();
    CStringList lines;
    if (!ReadTextLines(path, lines))
        return;
    m_excludeList.insert(m_excludeList.end(), lines.begin(), lines.end());
}

BOOL CVolumeSettings::IsIncluded(CString name) const
{
    for (const CString& element : m_excludeList) {
        // An empty line names nothing.
        if (element.empty())
            continue;
        if (EqualsNoCase(element, name))
            return FALSE;
    }
    return TRUE;
}

CString GetModuleFolder()
{
    CString path = GetModulePath();
    if (path.empty())
        return CString();
    uint64_t device = 0, inode = 0;
    if (!GetFileIdentity(path, &device, &inode))
        return CString();
    size_t slash = path.rfind('/');
    if (slash == CString::npos)
        return CString();
    return path.substr(0, slash);
}

CString GetConfigFolder()
{
    const CString module = GetModuleFolder();
    if (IsFolderWritable(module))
        return module;
    const CString user = GetUserConfigFolder();
    return user.empty() ? module : user;
}

CString GetExcludeFilePath()
{
    return GetConfigFolder() + "/" + LoadText(IDS_EXCLUDE_FILE_NAME);
}
