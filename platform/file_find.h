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
// the enumeration root is not delivered either (see SetAncestors). Each entry
// left out so is named in the enumeration's left-out list with its reason.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/framework.h"
#include "platform/result.h"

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
    // POSIX attributes of the file (after following links; of the link
    // itself for a stored link).
    uint32_t nMode = 0;  // st_mode: type and permission bits
    uint32_t nUid = 0;
    uint32_t nGid = 0;
    CTime accessTime;
    CTime changeTime;          // status change
    bool bBirthKnown = false;  // creationTime is the birth time
    // A symbolic link delivered as itself (SetLinksStored): nMode is the
    // link's, its target is strLinkTarget, and the entry is neither a file
    // nor a folder.
    bool bStoredLink = false;
    // A regular file that this process may not read (its mode bits deny it
    // to the effective user and groups, without the privilege to override
    // them, and an access check with the effective identity agrees): its
    // data could not be copied.
    bool bUnreadable = false;
    CString strLinkTarget;
};

// Whether enumerations deliver symbolic links as links (with their targets,
// dangling ones too) instead of following them. Off by default; affects
// every enumeration started afterwards, on every thread.
void SetLinksStored(bool stored);
bool AreLinksStored();
// Why an enumeration (or the scan above it) left an entry out.
enum LeftOutReason {
    LEFT_OUT_FIFO,
    LEFT_OUT_SOCKET,
    LEFT_OUT_DEVICE,
    LEFT_OUT_DANGLING_LINK,   // a link whose target is missing
    LEFT_OUT_LINK_LOOP,       // links that lead round in a circle, or a folder link to a folder above it
    LEFT_OUT_LINKED_AGAIN,    // a folder link to a folder the scan has entered already
    LEFT_OUT_VANISHED,        // listed by the folder, gone when it was looked up
    LEFT_OUT_DENIED,          // its lookup is denied
    LEFT_OUT_FOLDER_DENIED,   // a folder that cannot be opened: access denied (its contents are left out)
    LEFT_OUT_FOLDER_VANISHED, // a folder that vanished or was renamed before it was read
};

struct LeftOutEntry {
    CString strPath;
    int nReason = LEFT_OUT_VANISHED;  // LeftOutReason
};

// Identity of a file or folder: (device, inode).
typedef std::pair<uint64_t, uint64_t> FileIdentity;

// One folder's entries as an enumeration of "<folder>/*" delivers them:
// "." and ".." first, the others sorted, 8.3 names generated.
struct FolderListing {
    bool bOpened = false;  // false: the folder could not be opened
    // Failed when the folder could not be read whole: the entries are then
    // not to be used. A folder that vanished or denies access (ENOENT,
    // ENOTDIR, EACCES, EPERM) is only not opened, with no failure; every
    // other failure to open it, to read it to its end or to look up one of
    // its entries (EMFILE, ENFILE, ENOMEM, EIO, ...) is one: a platform
    // failure with the errno, the folder or the entry that failed as its
    // path, and IDS_FOLDER_READ_FAILED as its text.
    CStatus status;
    // The errno of the failure; 0 when the folder was read whole.
    int Error() const { return status.Errno(); }
    // When the folder was not opened: the errno of the open (0 otherwise).
    int nOpenError = 0;
    std::vector<FoundEntry> entries;
    // The entries found in the folder but not delivered, by path.
    std::vector<LeftOutEntry> leftOut;
    // The path under which the excluded file was met (empty: it was not).
    CString strExcludedPath;
};

// True for the errors that say the process is short of descriptors (which
// other threads may hold for a moment) rather than anything about a folder.
inline bool IsDescriptorShortage(int err)
{
    return err == EMFILE || err == ENFILE;
}

// Reads folder into *pListing as CFileFind::FindFile(folder + "/*") does,
// leaving out the folder links to itself and to pAncestors (may be null) and
// the file pExcluded (may be null). Safe to call on any thread. Folders of
// any depth are read (the path may be longer than PATH_MAX), holding at
// most two descriptors at a time. helpers: threads besides the caller's
// that may share the lookups and the sort of a large folder (the listing
// is the same whatever the number).
void ListFolder(const CString& folder, const std::vector<FileIdentity>* pAncestors, const FileIdentity* pExcluded,
                FolderListing* pListing, unsigned helpers = 0);

// As ListFolder, for the folder name inside the folder open as parentFd
// (AT_FDCWD: name is a path shorter than PATH_MAX), so that a walk down a
// deep tree never looks a long path up again. folder: its path, for the
// messages; the entries' strPath is left empty (their names with folder
// give them). onChain tells the identities of the folders above it whose
// links are left out. *pFolderFd, when not null, receives a descriptor of
// the folder (for the folders in it; the caller closes it), or -1 when it
// was not opened or no further descriptor was to be had. Lists on the
// caller's thread.
void ListFolderIn(int parentFd, const CString& name, const CString& folder,
                  const std::function<bool(const FileIdentity&)>& onChain, const FileIdentity* pExcluded,
                  FolderListing* pListing, int* pFolderFd);

class CFileFind {
public:
    CFileFind();
    virtual ~CFileFind();

    // Starts an enumeration. A pattern ending in "/*" enumerates that folder
    // (every entry, "." and ".." first, the others sorted by CollatePaths of
    // their full paths, so the order never depends on the order in which the
    // file system lists them; 8.3 names are generated for the whole folder).
    // Any other pattern looks up that one path; a path that ends in "/" (an
    // empty last component) is not found. A path whose last component is
    // "." or ".." gives the found folder's own name ("" for the root of the
    // file system), as its parent lists it, not the dots. Returns false
    // when nothing can be found (a folder that cannot be opened or read, a
    // missing path); GetError then tells a folder that could not be read
    // from one that is not there. Names are kept byte for byte, also when
    // they are not valid UTF-8.
    //
    // No entry is current after FindFile; each FindNextFile makes the next
    // one current:
    //     if (find.FindFile(folder + "/*"))
    //         while (find.FindNextFile()) { ... find.GetFileName() ... }
    BOOL FindFile(const CString& pattern);
    // Starts an enumeration over a listing made by ListFolder (on any
    // thread) instead of reading the folder again; returns what FindFile
    // returns for that folder.
    BOOL FindListed(FolderListing&& listing);
    // Makes the next entry current; returns false (and no entry is current)
    // when none is left.
    BOOL FindNextFile();
    void Close();

    // After FindFile or FindListed returned false: the errno of a folder
    // that could not be read whole (FolderListing::status), 0 when it is
    // only missing, vanished or denied; and the path that failed.
    int GetError() const { return m_nError; }
    const CString& GetErrorPath() const { return m_strErrorPath; }
    // After FindFile or FindListed of a folder that was not opened: the
    // errno of the open (also for a missing or denied one), else 0.
    int GetOpenError() const { return m_nOpenError; }
    // The entries of the folder enumerated that are not delivered (see the
    // head of this file), in the order of their paths' bytes.
    const std::vector<LeftOutEntry>& GetLeftOut() const { return m_leftOut; }
    // The path under which the excluded file (SetExcludedFile) was met in
    // the last enumeration; empty when it was not.
    const CString& GetExcludedPath() const { return m_strExcludedPath; }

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
    int m_nError = 0;
    CString m_strErrorPath;
    int m_nOpenError = 0;
    std::vector<LeftOutEntry> m_leftOut;
    CString m_strExcludedPath;
    size_t m_nNext = 0;
    const FoundEntry* m_pCurrent = nullptr;
    const std::vector<std::pair<uint64_t, uint64_t>>* m_pAncestors = nullptr;
    bool m_bExcludeFile = false;
    uint64_t m_nExcludedDevice = 0;
    uint64_t m_nExcludedInode = 0;
};

// Identity (device, inode) of a path after following links; false when it
// cannot be looked up.
bool GetFileIdentity(const CString& path, uint64_t* pDevice, uint64_t* pInode);

// The absolute path of path with every link followed and no "." or ".."
// left; false when it cannot be resolved.
bool ResolvePath(const CString& path, CString* pResolved);
