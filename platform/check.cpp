/*
 * Raises a failed check as an exception.
 */
#include "platform/check.h"

void FailInternalCheck(const char* file, int line, const char* what)
{
    // Keeps only the pointers, so both strings must outlive it.
    throw CInternalError(file, line, what);
}
