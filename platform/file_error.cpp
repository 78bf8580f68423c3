// File errors: cause codes from errno, and the stop request.
#include "platform/file_error.h"

#include <cerrno>

namespace {

// Not owned: the flag must outlive its registration, since every check reads through this pointer.
std::atomic<const std::atomic<bool>*> g_pStopRequest{nullptr};

}  // namespace

bool RetryAfterInterrupt()
{
    // Reads errno as the failed call left it, so nothing that may change errno can come in
    // between.
    return errno == EINTR && !IsStopRequested();
}

void SetStopRequestFlag(const std::atomic<bool>* pFlag)
{
    g_pStopRequest.store(pFlag);
}

bool IsStopRequested()
{
    // Loaded once, so a concurrent SetStopRequestFlag(nullptr) cannot make the pointer null
    // between the test and the read.
    const std::atomic<bool>* flag = g_pStopRequest.load();
    return flag != nullptr && flag->load();
}

int FileCauseFromErrno(int err)
{
    switch (err) {
    case 0:
        return FILE_ERR_NONE;
    case ENOENT:
        return FILE_ERR_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FILE_ERR_BAD_PATH;
    case EMFILE:
    case ENFILE:
        return FILE_ERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return FILE_ERR_ACCESS_DENIED;
    case EBADF:
        return FILE_ERR_INVALID_HANDLE;
    case EBUSY:
        return FILE_ERR_REMOVE_CURRENT_DIR;
    case EIO:
        return FILE_ERR_HARD_IO;
    case ETXTBSY:
        return FILE_ERR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FILE_ERR_DISK_FULL;
    // EINTR also ends here as cause 1, so only the errno tells a stop from other unlisted errors
    // (IsStopError).
    default:
        return FILE_ERR_GENERIC;
    }
}
