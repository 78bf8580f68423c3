// Checks of this program's own invariants that stay on in every build,
// with or without NDEBUG.
//
// A check that fails is a fault of this program, not of the user's input or
// of the system: it throws CInternalError with the place (file, line and
// the expression or what went wrong). The image job and the command line
// catch it, report an internal error with that place and end the run as a
// failure (exit status 1), never as a success. A thread of our own catches
// whatever its work throws and hands it to the thread that owns it, which
// throws it again there, so a failed check never ends the process through
// std::terminate.
#pragma once

#include <exception>

class CInternalError : public std::exception {
public:
    CInternalError(const char* file, int line, const char* what) noexcept
        : m_pszFile(file), m_nLine(line), m_pszWhat(what) {}
    const char* what() const noexcept override { return m_pszWhat; }

    const char* m_pszFile;  // the source file, as the compiler names it
    int m_nLine;
    const char* m_pszWhat;  // the expression that did not hold, or a description
};

[[noreturn]] void FailInternalCheck(const char* file, int line, const char* what);

// Throws CInternalError when `condition` does not hold.
#define INTERNAL_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : FailInternalCheck(__FILE__, __LINE__, #condition))
// Throws CInternalError: a place this program must never reach.
#define INTERNAL_FAILURE(description) FailInternalCheck(__FILE__, __LINE__, description)

// A check that costs as much as the work it checks (a pass over a whole
// folder): on in the sanitizer, thread-sanitizer and fuzz builds, where
// ZORVANE_COSTLY_CHECKS is defined, and left out of the build that ships.
#ifdef ZORVANE_COSTLY_CHECKS
#define INTERNAL_CHECK_COSTLY(condition) INTERNAL_CHECK(condition)
#else
#define INTERNAL_CHECK_COSTLY(condition) static_cast<void>(sizeof(condition))
#endif
