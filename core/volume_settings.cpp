#include "core/volume_settings.h"

#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/module.h"
#include "platform/string_table.h"
#include "platform/text.h"

CVolumeSettings g_volumeSettings;

namespace {

constexpr size_t EXCLUDE_LIST_BLOCK = 10;
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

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
        CopyDatePart(&m_creationTime, *pDate);
        if (pTime != nullptr)
            CopyTimePart(&m_creationTime, *pTime);
    }
}

void CVolumeSettings::LoadExcludeList()
{
    LoadExcludeList(GetExcludeFilePath());
}

void CVolumeSettings::LoadExcludeList(const CString& path)
{
    CStringList lines;
    if (ReadTextLines(path, lines) && !lines.empty() && lines.front().compare(0, UTF8_BOM.size(), UTF8_BOM) == 0)
        lines.front().erase(0, UTF8_BOM.size());  // saved by an editor that marks UTF-8
    SetExcludeList(std::move(lines));
}

void CVolumeSettings::SetExcludeList(CStringList lines)
{
    m_excludeList = std::move(lines);
    m_excludedKeys.clear();
    m_excludedKeys.reserve(m_excludeList.size());
    for (const CString& element : m_excludeList)
        if (!element.empty())  // an empty line names nothing
            m_excludedKeys.insert(FoldCase(element));
}

BOOL CVolumeSettings::IsIncluded(CString name) const
{
    if (m_excludedKeys.empty() || name.empty())
        return TRUE;
    return m_excludedKeys.count(FoldCase(name)) == 0 ? TRUE : FALSE;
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
