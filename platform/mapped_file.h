// A file or block device mapped read-only into memory: the image reader
// walks an image as one span of bytes, and the kernel reads it ahead as it
// is walked.
//
// A file that shrinks while it is mapped would end its reader with SIGBUS at
// the first page past its new end. Each mapping is guarded instead: such a
// page reads as zeros from then on, and Shrank() says so, so that the reader
// ends with a clear failure rather than a signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/framework.h"

// Maps the pages of [address, address + length) of a mapping in one call
// (MADV_POPULATE_READ), as the reads of them would one fault at a time; a
// helper thread can so take that work off the thread that then reads them.
// Nothing happens where the system cannot (older kernels); never fails.
void PrefaultMapped(const void* address, size_t length);

class CMappedFile {
public:
    // *pErrno of a path that is neither a regular file nor a block device
    // (a FIFO, a socket, a character device): refused without waiting.
    static constexpr int NOT_A_FILE = -1;

    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Maps the whole file, or the whole block device (its size as the
    // device gives it). False, with *pErrno set, when it cannot be opened
    // or mapped (a folder is refused with EISDIR, what is neither file nor
    // block device with NOT_A_FILE; the open never waits). With bSharedLock,
    // a shared advisory lock (flock) is held while it is mapped, so no
    // writer that locks it (a build) cuts it meanwhile: EWOULDBLOCK when a
    // writer holds it. An empty file maps to no bytes.
    bool Open(const CString& path, int* pErrno, bool bSharedLock = false);
    void Close();
    const uint8_t* Data() const { return m_pData; }
    uint64_t Size() const { return m_nSize; }
    // The open file, for reads beside the mapping (-1 when none).
    int Fd() const { return m_fd; }
    // True when the file is now shorter than it was mapped, or a page past
    // its new end was touched (and read as zeros).
    bool Shrank() const;

private:
    const uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
    int m_fd = -1;
    int m_nGuard = -1;  // the slot of the mapping's guard
};
