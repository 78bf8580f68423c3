// Paths of any length, for the *at() calls.
#pragma once

#include "platform/framework.h"

// A path made usable for the *at() calls however long it is: a folder
// descriptor and the rest of the path relative to it. A path shorter than
// PATH_MAX stays as it is, relative to AT_FDCWD. A longer one (a deep tree)
// has its leading folders opened a stretch of at most PATH_MAX bytes at a
// time, each relative to the one before, which resolves every component as
// the whole path would (links included); at most two descriptors are held
// at any moment, and one once the object is made.
class CPathAt {
public:
    explicit CPathAt(const CString& path);
    ~CPathAt();
    CPathAt(const CPathAt&) = delete;
    CPathAt& operator=(const CPathAt&) = delete;

    // False when the leading folders could not be opened; Error() says why.
    bool IsValid() const { return m_nError == 0; }
    int Error() const { return m_nError; }
    int Folder() const { return m_fd; }
    const char* Rest() const { return m_strRest.c_str(); }

private:
    int m_fd;
    int m_nError = 0;
    CString m_strRest;
};
