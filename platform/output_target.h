// Where an output file is written, and how it is put in place.
//
// A regular file, or a name where nothing lies yet, is never written over:
// the new content goes to a partial file in the same folder (PartialName: the
// name followed by ".zorvane-partial"), and one rename puts it in place once
// it is complete. Until then the old file keeps every byte. A run that fails
// or is stopped removes its partial file; one that is killed outright leaves
// it under that name, and the next run for the same name removes it. The
// replacement takes the old file's permission bits and owner; a file whose
// owner could not be kept (another user's, writable by this one) is written
// in place instead, as before.
//
// Devices and FIFOs, and a descriptor handed over (standard output), are
// written in place. A block device is opened exclusively (O_EXCL), so a
// second writer, or a file system mounted from it, refuses it.
//
// Two writers of one name refuse each other with cause 11: the partial file
// is locked (flock) by its writer from its creation to its close, renamed or
// not, and an old file that another holds locked is refused as well. Between
// Prepare and Create no descriptor is held, so the scan of the source has
// every descriptor it had before.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/framework.h"

class COutputTarget {
public:
    enum Placement {
        PLACE_NONE,      // not prepared
        PLACE_REPLACE,   // a partial file renamed over the name at the end
        PLACE_IN_PLACE,  // written where it is (device, FIFO, descriptor, another's file)
    };

    COutputTarget() = default;
    ~COutputTarget();  // as Discard
    COutputTarget(const COutputTarget&) = delete;
    COutputTarget& operator=(const COutputTarget&) = delete;

    // Looks at `path` before anything is written: an old file that another
    // writer holds, or a partial file that a living run writes, refuses it;
    // a partial file that a killed run left is removed; a block device is
    // opened exclusively. Links are followed: the file a link names is the
    // one replaced, and the link stays. Nothing else is created or changed.
    // Throws CFileException (FILE_OP_OPEN) naming `path`; cause 11 when
    // another writer holds the name or the device.
    void Prepare(const CString& path);
    // The same for a descriptor open for writing (standard output), written
    // in place; `name` stands for it in messages. The descriptor stays the
    // caller's until Create hands it to a CFile.
    void PrepareDescriptor(int fd, const CString& name);

    // Opens what takes the data and hands it to `file` (CFile::
    // AttachForWriting or Open): the new partial file, or the device, FIFO or
    // file written in place (a FIFO waits here for its reader; a stop ends
    // the wait with EINTR). Throws CFileException (FILE_OP_OPEN).
    void Create(CFile& file);

    // Once every byte of `file` is flushed: a replacement takes the old
    // file's owner and permission bits, and when it replaces an old file
    // its data is made durable (fdatasync), so that a crash after the rename
    // cannot leave a name whose new data never reached the disk. Throws
    // CFileException (FILE_OP_WRITE).
    void Seal(CFile& file);
    // Then, with `file` still open: puts the partial file in place with one
    // rename. The new file stays locked until the object is destroyed or
    // prepared again (a read-back after the run still holds it). False (nothing renamed) when the name no longer holds what
    // Prepare found there (someone replaced or removed it meanwhile). Throws
    // CFileException (FILE_OP_CLOSE) when the rename fails. Nothing to do
    // for a target written in place.
    bool Commit(CFile& file);
    // After a Commit whose file then failed to close: a new file is taken
    // away again, so that nothing stands at the name; a replacement stays
    // (its data was made durable). Never throws.
    void Withdraw();
    // Removes the partial file (the old file stays as it was) and lets go
    // of what was opened. Never throws. Nothing is removed after Commit.
    void Discard();

    Placement GetPlacement() const { return m_nPlacement; }
    // A regular file lay at the name when it was prepared.
    bool HadOldFile() const { return m_bHadOld; }
    // The old file's size when prepared (0 without one).
    uint64_t OldFileSize() const { return m_bHadOld ? uint64_t(m_old.st_size) : 0; }
    // Reads `count` bytes of the old file at `offset`; false when they
    // cannot all be read (or it is no longer the file prepared).
    bool ReadOldFile(uint64_t offset, void* buffer, size_t count) const;
    // S_IFMT of what lay at the name when prepared (0: nothing).
    int TargetType() const { return m_nType; }
    // Prepared for a descriptor handed over (PrepareDescriptor).
    bool IsDescriptor() const { return m_nHandedFd >= 0; }
    // The name of the partial file kept beside a file named `name` (a name
    // too long for that is shortened, and a hash of it keeps it unique).
    static CString PartialName(const CString& name);

private:
    void Reset();
    // Locks fd exclusively; EWOULDBLOCK when another holds it, 0 otherwise
    // (also where the file system has no locks).
    static int Lock(int fd);
    [[noreturn]] void Raise(int err, int operation) const;
    // Removes a partial file that no living writer holds from the folder
    // open as `folder`; raises cause 11 when one does.
    void RemoveLeftPartial(int folder) const;
    // Opens the folder of the final name; raises its error.
    void OpenFolder(CFolder& folder) const;

    CString m_strName;     // the path the caller named (for messages)
    CString m_strFolder;   // the folder of the file the name stands for
    CString m_strBase;     // that file's name in it
    CString m_strPartial;  // the partial file's name in it
    Placement m_nPlacement = PLACE_NONE;
    bool m_bHadOld = false;
    bool m_bCreated = false;    // the partial file was made and not yet removed
    bool m_bCommitted = false;
    struct stat m_old {};       // the old file, when m_bHadOld
    struct stat m_partial {};   // the partial file, once made
    int m_nDeviceFd = -1;   // a block device opened exclusively, until Create
    int m_nHandedFd = -1;   // a descriptor given to PrepareDescriptor
    int m_nHeldFd = -1;     // the new file after Commit, locked
    int m_nType = 0;        // S_IFMT of what lies at the name
};
