#include "core/volume_settings.h"

#include <fnmatch.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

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
    if (name.empty() || (m_excludedKeys.empty() && m_excludedNames.empty() && m_namePatterns.empty()))
        return TRUE;
    const CString folded = FoldCase(name);
    if (m_excludedKeys.count(folded) != 0 || m_excludedNames.count(folded) != 0)
        return FALSE;
    return MatchesNamePattern(folded) ? FALSE : TRUE;
}

void CVolumeSettings::SetExcludePatterns(const std::vector<CString>& patterns)
{
    m_excludedNames.clear();
    m_namePatterns.clear();
    m_pathPatterns.clear();
    for (CString pattern : patterns) {
        const bool path = pattern.find('/') != CString::npos;
        Pattern p;
        if (path) {
            // As users write paths: "./build//tmp" is "build/tmp".
            CString tidy;
            for (char c : pattern)
                if (c != '/' || tidy.empty() || tidy.back() != '/')
                    tidy += c;
            pattern = std::move(tidy);
        }
        while (path && pattern.size() > 1 && pattern.back() == '/') {
            pattern.pop_back();
            p.bFoldersOnly = true;
        }
        for (;;) {
            if (path && !pattern.empty() && pattern.front() == '/')
                pattern.erase(0, 1);
            else if (path && pattern.compare(0, 2, "./") == 0)
                pattern.erase(0, 2);
            else
                break;
        }
        if (pattern.empty())
            continue;  // names nothing
        p.strFolded = FoldCase(pattern);
        if (path)
            m_pathPatterns.push_back(std::move(p));
        else if (pattern.find_first_of("*?[") == CString::npos)
            m_excludedNames.insert(std::move(p.strFolded));
        else
            m_namePatterns.push_back(std::move(p));
    }
}

bool CVolumeSettings::MatchesNamePattern(const CString& folded) const
{
    for (const Pattern& p : m_namePatterns)
        if (::fnmatch(p.strFolded.c_str(), folded.c_str(), 0) == 0)
            return true;
    return false;
}

bool CVolumeSettings::IsEntryIncluded(const CString& name, const CString& relativePath, bool bDirectory) const
{
    if (!IsIncluded(name))
        return false;
    if (m_pathPatterns.empty())
        return true;
    const CString folded = FoldCase(relativePath);
    for (const Pattern& p : m_pathPatterns)
        if ((bDirectory || !p.bFoldersOnly) && ::fnmatch(p.strFolded.c_str(), folded.c_str(), FNM_PATHNAME) == 0)
            return false;
    return true;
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

CString ChooseConfigFolder(const ConfigPlaces& places)
{
    const CString& module = places.strModuleFolder;
    const CString& user = places.strUserFolder.empty() ? module : places.strUserFolder;
    for (const CString& installed : places.installFolders)
        if (!module.empty() && module == installed)
            return user;
    const CString& tree = places.strBuildTree;
    const bool inBuildTree = !module.empty() && !tree.empty() &&
                             (module == tree || module.compare(0, tree.size() + 1, tree + "/") == 0);
    if (places.bIniBeside || inBuildTree)
        return module;
    return user;
}

namespace {

// A folder as the executable's path names it (links resolved), or as given
// when it does not exist.
CString Resolved(const CString& folder)
{
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return folder;
    CString resolved(real);
    std::free(real);
    return resolved;
}

// The build tree an executable runs from: the nearest of the folders that
// hold it (up to four levels up) with a CMakeCache.txt; empty when none
// does. Found at run time, so the executable records no path of the
// machine it was built on.
CString FindBuildTree(const CString& moduleFolder)
{
    CString folder = moduleFolder;
    for (int level = 0; level < 4 && !folder.empty(); ++level) {
        if (::access((folder + "/CMakeCache.txt").c_str(), F_OK) == 0)
            return folder;
        const size_t slash = folder.rfind('/');
        if (slash == CString::npos || slash == 0)
            break;
        folder.resize(slash);
    }
    return CString();
}

}  // namespace

CString GetConfigFolder()
{
    ConfigPlaces places;
    places.strModuleFolder = GetModuleFolder();
    for (const char* installed : {ZORVANE_INSTALL_BINDIRS})
        places.installFolders.push_back(Resolved(installed));
    places.strBuildTree = FindBuildTree(places.strModuleFolder);
    places.strUserFolder = GetUserConfigFolder();
    // The INI file beside the executable: its name with ".INI" in place of
    // the extension of its file name (zorvane.INI).
    const CString module = GetModulePath();
    const size_t name = module.rfind('/') + 1;
    const size_t dot = module.rfind('.');
    const CString ini = (dot == CString::npos || dot < name ? module : module.substr(0, dot)) + ".INI";
    places.bIniBeside = !module.empty() && ::access(ini.c_str(), F_OK) == 0;
    return ChooseConfigFolder(places);
}

CString GetExcludeFilePath()
{
    return GetConfigFolder() + "/" + LoadText(IDS_EXCLUDE_FILE_NAME);
}
