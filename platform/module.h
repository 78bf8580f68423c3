// The running executable.
#pragma once

#include "platform/framework.h"

// Full path of the running executable (from /proc/self/exe); empty when it
// cannot be determined.
CString GetModulePath();

// The folder where a user's configuration of this program lives when it
// cannot stay beside the executable: $XDG_CONFIG_HOME/zorvane when that
// variable holds an absolute path, else $HOME/.config/zorvane; empty when
// neither is known. The folder may not exist yet.
CString GetUserConfigFolder();

