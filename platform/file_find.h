// Folder enumeration and single-path lookup.
//
// Each found entry delivers the long name, an 8.3 alternate name (generated:
// Linux keeps none), the full path, the 64-bit size, creation time (birth
// time where the file system keeps one, else last-write time), last-write
// time, and the directory and hidden attributes.
//
// Symbolic links are followed. Links whose target is missing, and entries
// that are neither regular files nor folders (FIFOs, sockets, devices), are
// not delivered. A folder link that leads back to a folder on the path from
// the enumeration root is not delivered either (see SetAncestors).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/framework.h"

struct FoundEntry {
    CString strName;           // long name, bytes as the file system holds them
    CString strAlternateName;  // generated 8.3 name; empty when the long name is one
    CString strPath;           // folder + "/" + name
    uint64_t nSize = 0;
    CTime creationTime;
    CTime lastWriteTime;
    bool bDirectory = false;
    bool bHidden = false;  // name begins with "."
    bool bDots = false;    // "." or ".."
    bool bLink = false;    // the name is a symbolic link (the rest describes its target)
    uint64_t nDevice = 0;  // identity of the file (after following links)
    uint64_t nInode = 0;
};

class CFileFind {
public:
    CFileFind();
    virtual ~CFileFind();

    // Starts an enumeration. A pattern ending in "/*" enumerates that folder
    // (every entry, "." and ".." first, the others sorted by CollatePaths of
    // their full paths, so the order never depends on the order in which the
    // file system lists them; 8.3 names are generated for the whole folder).
    // Any other pattern looks up that one path; a path that ends in "/" (an
    // empty last component) is not found. Returns false when nothing can be
    // found (a folder that cannot be opened, a missing path). Names are kept
    // byte for byte, also when they are not valid UTF-8.
    //
    // No entry is current after FindFile; each FindNextFile makes the next
    // one current:
    //     if (find.FindFile(folder + "/*"))
    //         while (find.FindNextFile()) { ... find.GetFileName() ... }
    BOOL FindFile(const CString& pattern);
    // Makes the next entry current; returns false (and no entry is current)
    // when none is left.
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;
    uint64_t GetLength() const;
    BOOL IsDirectory() const;
    BOOL IsHidden() const;
    BOOL IsDots() const;
    CTime GetCreationTime() const;
    CTime GetLastWriteTime() const;
    const FoundEntry& GetEntry() const;

    // Folders (device, inode) on the path from the scan root down to the
    // folder being enumerated: a folder link leading to one of them is left
    // out, so a scan always ends.
    void SetAncestors(const std::vector<std::pair<uint64_t, uint64_t>>* pAncestors) { m_pAncestors = pAncestors; }

    // Leaves one file (device, inode) out of this object's enumerations and
    // lookups, under whatever name and link it is found: the image being
    // written into its own source folder. Set before FindFile.
    void SetExcludedFile(uint64_t device, uint64_t inode)
    {
        m_bExcludeFile = true;
        m_nExcludedDevice = device;
        m_nExcludedInode = inode;
    }
    void ClearExcludedFile() { m_bExcludeFile = false; }

protected:
    CString GetRawAlternateName() const;

private:
    std::vector<FoundEntry> m_entries;
    size_t m_nNext = 0;
    const FoundEntry* m_pCurrent = nullptr;
    const std::vector<std::pair<uint64_t, uint64_t>>* m_pAncestors = nullptr;
    bool m_bExcludeFile = false;
    uint64_t m_nExcludedDevice = 0;
    uint64_t m_nExcludedInode = 0;
};

// Generates the 8.3 names of one folder's entries. names: the long names in
// the folder's sorted order; isDirectory: parallel flags. Returns, per entry,
// the alternate name, or "" when the long name already is a valid 8.3 name
// that no earlier entry holds (ignoring letter case).
//
// Generated names: letters upper-cased, characters outside the 8.3 set
// (every non-ASCII character and every invalid byte among them) become "_",
// spaces and dots dropped from the base, the extension (after the last dot,
// files only) cut to 3, the base cut so that base + "~N" has at most 8 bytes
// (6 + "~1" .. "~9", 5 + "~10" .. "~99", ...), N the smallest number that
// gives a name no other entry of the folder holds. Files get at most 12
// bytes, folders at most 8 and no extension. Long names kept as they are
// take their names first; the generated ones are numbered in the given
// order. "" is also returned when no number is left (the long name is then
// used, and refused by the name checks).
std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory);

// True when name is a valid 8.3 name kept as it is (base 1-8, optional
// extension 1-3, allowed characters only; a folder at most 8 bytes in all).
bool IsValidShortName(const CString& name, bool isDirectory);

// Identity (device, inode) of a path after following links; false when it
// cannot be looked up.
bool GetFileIdentity(const CString& path, uint64_t* pDevice, uint64_t* pInode);
