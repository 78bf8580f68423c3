// The running executable.
#pragma once

#include "platform/framework.h"

// Full path of the running executable (from /proc/self/exe); empty when it
// cannot be determined.
CString GetModulePath();
