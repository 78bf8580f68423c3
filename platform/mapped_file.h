// A file mapped read-only into memory: the image reader walks an image as
// one span of bytes, and the kernel reads it ahead as it is walked.
#pragma once

#include <cstdint>

#include "platform/framework.h"

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Maps the whole file. False, with *pErrno set, when it cannot be opened
    // or mapped (a folder is refused with EISDIR). An empty file maps to no
    // bytes.
    bool Open(const CString& path, int* pErrno);
    void Close();
    const uint8_t* Data() const { return m_pData; }
    uint64_t Size() const { return m_nSize; }

private:
    const uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
};
