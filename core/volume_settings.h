// The volume settings record: label, descriptor texts and numbers, the four
// volume dates, the UDF implementation name, the exclusion list and the
// d-strings derived from label and volume set text.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/encoded_string.h"
#include "platform/framework.h"

BOOL IsDateUnset(const SYSTEMTIME* pTime);

// CVolumeSettings::m_nRockRidge.
constexpr uint16_t ROCK_RIDGE_OFF = 0;
constexpr uint16_t ROCK_RIDGE_AS_FOUND = 1;
constexpr uint16_t ROCK_RIDGE_RATIONAL = 2;

class CVolumeSettings {
public:
    CVolumeSettings();
    virtual ~CVolumeSettings();

    void ApplyLabelAndDate(const CString& label, const SYSTEMTIME* pDate, const SYSTEMTIME* pTime);

    // INI section "VolumeInfo" of the given file.
    void LoadProfile(const CString& iniPath);
    BOOL SaveProfile(const CString& iniPath) const;

    // Exclusion list "except.txt".
    void LoadExcludeList();
    // Loads the list from the given file instead (LoadExcludeList uses
    // GetExcludeFilePath); a file that cannot be read leaves the list empty.
    void LoadExcludeList(const CString& path);
    // Replaces the list (and the folded names IsIncluded looks up).
    void SetExcludeList(CStringList lines);
    BOOL IsIncluded(CString name) const;

    // Patterns of one run (--exclude, --exclude-from), besides the list: a
    // shell glob (fnmatch) is matched against every name, or, when it holds
    // a "/", against the path below the source folder ("build/tmp",
    // "*/cache"; a leading "/" or "./" anchors nothing more, a doubled "/"
    // is one, a trailing one matches folders only). Letter case is ignored,
    // as for the list. A pattern without "*", "?" or "[" and without "/" is
    // an exact name, as a line of the list is.
    void SetExcludePatterns(const std::vector<CString>& patterns);
    bool HasPathPatterns() const { return !m_pathPatterns.empty(); }
    // Whether an entry is kept: its name passes the list and the name
    // patterns, and its path below the source folder (relativePath, which
    // ends in the name) the path patterns.
    bool IsEntryIncluded(const CString& name, const CString& relativePath, bool bDirectory) const;

    CString m_strLabel;
    CString m_strSystemId;
    CString m_strVolumeSet;
    uint16_t m_nVolumeSetSize = 1;
    uint16_t m_nVolumeSequence = 1;
    CString m_strPublisher;
    CString m_strPreparer;
    CString m_strApplication;
    CString m_strCopyrightFile;
    CString m_strAbstractFile;
    CString m_strBibliographicFile;
    SYSTEMTIME m_creationTime;
    SYSTEMTIME m_modificationTime;
    SYSTEMTIME m_expirationTime;
    SYSTEMTIME m_effectiveTime;
    CString m_strUdfImplId;
    // Rock Ridge in the ISO 9660 hierarchy: ROCK_RIDGE_OFF, _AS_FOUND
    // (the attributes as the source holds them) or _RATIONAL (owners 0,
    // everything readable, no write bits). Kept in the INI file.
    uint16_t m_nRockRidge = 0;
    // Symbolic links stored as links instead of followed (this run only).
    bool m_bStoreLinks = false;
    CDString m_dLabel;
    CDString m_dVolumeSet;
    CStringList m_excludeList;

private:
    struct Pattern {
        CString strFolded;  // the pattern, case-folded
        bool bFoldersOnly = false;
    };
    bool MatchesNamePattern(const CString& name) const;

    // The case-folded non-empty lines of m_excludeList, folded once.
    std::unordered_set<CString> m_excludedKeys;
    // Of SetExcludePatterns: exact names, globs over names, globs over paths.
    std::unordered_set<CString> m_excludedNames;
    std::vector<Pattern> m_namePatterns;
    std::vector<Pattern> m_pathPatterns;
};

extern CVolumeSettings g_volumeSettings;

// Folder of the running executable, without a trailing separator; empty when
// it cannot be determined.
CString GetModuleFolder();
// Where a copy of the program keeps its INI file and "except.txt".
struct ConfigPlaces {
    CString strModuleFolder;               // the executable's folder
    std::vector<CString> installFolders;   // where an installed executable lies (<prefix>/bin)
    CString strBuildTree;                  // the build tree the executable runs from, if any
    CString strUserFolder;                 // GetUserConfigFolder(), empty when unknown
    bool bIniBeside = false;               // the INI file already stands beside the executable
};
// The configuration folder of a copy: an installed copy always uses the
// user's configuration folder (as root too: nothing is written beside an
// installed program); the executable's own folder serves a copy run from
// its build tree, or a portable copy with its INI file beside it; any other
// copy uses the user's folder as well. The executable's folder when the
// user's is unknown.
CString ChooseConfigFolder(const ConfigPlaces& places);
// The folder of the INI file and "except.txt" for the running executable
// (ChooseConfigFolder); the user's configuration folder is created only
// when the settings are first saved.
CString GetConfigFolder();
// Full path of "except.txt" in the configuration folder.
CString GetExcludeFilePath();
