// How file calls fail: the CFileException that CFile raises, its cause
// codes, and the stop request that ends a call waiting on a file.
#pragma once

#include <atomic>
#include <cerrno>

#include "platform/framework.h"

// Cause codes of a file error.
enum FileErrorCause {
    FILE_ERR_NONE = 0,
    FILE_ERR_GENERIC = 1,
    FILE_ERR_NOT_FOUND = 2,
    FILE_ERR_BAD_PATH = 3,
    FILE_ERR_TOO_MANY_OPEN = 4,
    FILE_ERR_ACCESS_DENIED = 5,
    FILE_ERR_INVALID_HANDLE = 6,
    FILE_ERR_REMOVE_CURRENT_DIR = 7,
    FILE_ERR_DIRECTORY_FULL = 8,
    FILE_ERR_BAD_SEEK = 9,
    FILE_ERR_HARD_IO = 10,
    FILE_ERR_SHARING_VIOLATION = 11,
    FILE_ERR_LOCK_VIOLATION = 12,
    FILE_ERR_DISK_FULL = 13,
    FILE_ERR_END_OF_FILE = 14,
};

// What was being done when a file error arose.
enum FileOperation {
    FILE_OP_NONE = 0,
    FILE_OP_OPEN,   // Open (for reading or writing)
    FILE_OP_READ,   // Read
    FILE_OP_WRITE,  // Write, Flush, or the flush inside Close
    FILE_OP_CLOSE,  // the close() of Close, after everything was written
};

class CFileException {
public:
    CFileException(int cause, const CString& fileName, int osError = 0, int operation = FILE_OP_NONE)
        : m_cause(cause), m_strFileName(fileName), m_lOsError(osError), m_nOperation(operation) {}
    int m_cause;
    CString m_strFileName;
    int m_lOsError;     // errno, 0 when none
    int m_nOperation;   // FileOperation
};

// Maps an errno value to a cause code:
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4;
//   EACCES, EPERM, EROFS, EISDIR 5; EBADF 6; EBUSY 7; EIO 10; ETXTBSY 11;
//   ENOSPC, EDQUOT, EFBIG 13; 0 gives 0; anything else 1.
int FileCauseFromErrno(int err);

// A call that a signal interrupts (EINTR) is retried, unless the flag given
// here is set: the user asked to stop (Ctrl-C), and the call then fails
// with EINTR instead of waiting on (an open of a FIFO, a write to a full
// pipe). nullptr (the default): no stop is ever asked for.
void SetStopRequestFlag(const std::atomic<bool>* pFlag);
// True when the flag given to SetStopRequestFlag is set.
bool IsStopRequested();

// After a call failed with errno: whether to make it again (EINTR, and no
// stop was asked for).
bool RetryAfterInterrupt();

// True when a file call ended because a stop was asked for (see above)
// rather than because of a fault of the file.
inline bool IsStopError(const CFileException& e)
{
    return e.m_lOsError == EINTR;
}
