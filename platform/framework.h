// Framework stand-ins: the small vocabulary of types the rest of the program
// is written in (BOOL, CString, CTime, SYSTEMTIME, string lists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Multibyte text in the system code page. On Linux that code page is UTF-8.
typedef std::string CString;

// An ordered list of texts (the exclusion list, the pending messages).
typedef std::vector<CString> CStringList;

// Calendar record with 16-bit members, local time unless said otherwise.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC, 64-bit (no 2038 wrap).
class CTime {
public:
    CTime() = default;
    explicit CTime(int64_t seconds) : m_nSeconds(seconds) {}
    int64_t GetTime() const { return m_nSeconds; }
    static CTime GetCurrentTime();
    bool operator==(const CTime& other) const { return m_nSeconds == other.m_nSeconds; }
    bool operator!=(const CTime& other) const { return m_nSeconds != other.m_nSeconds; }

private:
    int64_t m_nSeconds = 0;
};
