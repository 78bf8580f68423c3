// Private-profile (INI file) access: sections of key=value lines.
#pragma once

#include "platform/framework.h"

// Value of key in section, or def when the file, section or key is missing.
CString GetProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& def);
// Number of key in section (decimal), or def when missing or not a number.
int GetProfileNumber(const CString& iniPath, const CString& section, const CString& key, int def);
// Writes key=value into section, creating file, section and key as needed.
// Returns false when the file cannot be written.
bool WriteProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& value);
