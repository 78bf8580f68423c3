// File services: a binary file with buffered reading and writing, whose every
// failure is raised as a CFileException carrying a cause code and the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

class CFileException {
public:
    CFileException(int cause, const CString& fileName, int osError = 0)
        : m_cause(cause), m_strFileName(fileName), m_lOsError(osError) {}
    int m_cause;
    CString m_strFileName;
    int m_lOsError;  // errno, 0 when none
};

// Maps an errno value to a cause code.
int FileCauseFromErrno(int err);

class CFile {
public:
    enum OpenMode { modeRead, modeCreateWrite };

    // Size of the read and write buffers.
    static constexpr size_t IO_BLOCK_SIZE = 1 << 20;

    CFile();
    ~CFile();  // closes without raising
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens for reading, or creates (truncating) for writing. Throws.
    void Open(const CString& path, OpenMode mode);
    bool IsOpen() const;
    const CString& GetFilePath() const { return m_strPath; }

    // Reads up to count bytes; returns the number read (less only at the end
    // of the file). Throws on a read error.
    size_t Read(void* buffer, size_t count);
    // Writes all count bytes (buffered). Throws on a write error, also when
    // an earlier buffered block fails to reach the file now.
    void Write(const void* buffer, size_t count);
    // Writes the buffered bytes out. Throws on failure.
    void Flush();
    // Flushes and closes. A failed flush throws the write error; a failed
    // close() throws the close error. The file is closed in either case.
    void Close();
    // Closes without flushing or raising (error paths).
    void Abort();

private:
    int m_fd = -1;
    CString m_strPath;
    OpenMode m_mode = modeRead;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nBufferUsed = 0;  // bytes pending (write) or held (read)
    size_t m_nBufferPos = 0;   // read position inside the buffer
    int m_nPendingWriteError = 0;
};

// Reads a text file line by line (line feed ends a line, a carriage return
// before it is dropped, a last line without an end still counts).
// Returns false when the file cannot be opened.
bool ReadTextLines(const CString& path, CStringList& lines);

// Creates a folder and its missing parents. Returns false on failure and
// sets *pErrno when given.
bool CreateFolderPath(const CString& path, int* pErrno = nullptr);
