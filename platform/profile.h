// Private-profile (INI file) access: sections of key=value lines.
//
// The file is UTF-8 text. Section names and keys compare without regard to
// ASCII letter case and with the spaces around them ignored; a value is
// everything after the first "=" of its line, kept as it was written (no
// trimming, no quotes removed). Lines beginning with ";" are comments. When a
// section or key occurs twice, the first occurrence counts.
#pragma once

#include <cstdint>

#include <vector>

#include "platform/framework.h"

// One INI file, read once (only a regular file of bounded size is read; one
// that cannot be read has no sections): for reading many keys.
class CProfileFile {
public:
    explicit CProfileFile(const CString& iniPath);
    // As GetProfileText and GetProfileNumber below.
    CString GetText(const CString& section, const CString& key, const CString& def) const;
    uint32_t GetNumber(const CString& section, const CString& key, uint32_t def) const;

private:
    std::vector<CString> m_lines;
};

// Value of key in section, or def when the file, section or key is missing.
CString GetProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& def);
// Number of key in section: def when the file, section or key is missing;
// otherwise the decimal number that begins the value (spaces before it and
// one sign allowed), 0 when the value does not begin with digits. The result
// wraps modulo 2^32, so its low 16 bits are those of the number written.
uint32_t GetProfileNumber(const CString& iniPath, const CString& section, const CString& key, uint32_t def);
// Writes key=value into section, creating file, section and key as needed;
// an existing key keeps its place, a new one goes to the end of its section.
// Line breaks in the value are written as spaces (a value is one line).
// Returns false when the file cannot be written.
bool WriteProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& value);
// Writes the number as its unsigned decimal text.
bool WriteProfileNumber(const CString& iniPath, const CString& section, const CString& key, uint32_t value);
