// Local calendar time, the standard-time zone and a seeded generator.
#include "platform/clock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// tzset and the globals it fills are shared by the whole process.
std::mutex g_timeZoneMutex;

bool FieldsFromTm(const struct tm& t, SYSTEMTIME* pOut)
{
    const long long year = (long long)t.tm_year + 1900;
    if (year < 0 || year > 0xFFFF)
        return false;
    pOut->wYear = uint16_t(year);
    pOut->wMonth = uint16_t(t.tm_mon + 1);
    pOut->wDayOfWeek = uint16_t(t.tm_wday);
    pOut->wDay = uint16_t(t.tm_mday);
    pOut->wHour = uint16_t(t.tm_hour);
    pOut->wMinute = uint16_t(t.tm_min);
    pOut->wSecond = uint16_t(t.tm_sec > 59 ? 59 : t.tm_sec);
    pOut->wMilliseconds = 0;
    return true;
}

// The generator's state: a 32-bit linear congruential sequence whose high
// bits give the values (the low bits of such a sequence repeat quickly).
unsigned g_nRandomState = 1;
std::mutex g_randomMutex;

}  // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

void CopyDatePart(SYSTEMTIME* pDest, const SYSTEMTIME& source)
{
    pDest->wYear = source.wYear;
    pDest->wMonth = source.wMonth;
    pDest->wDay = source.wDay;
}

void CopyTimePart(SYSTEMTIME* pDest, const SYSTEMTIME& source)
{
    pDest->wHour = source.wHour;
    pDest->wMinute = source.wMinute;
    pDest->wSecond = source.wSecond;
}

void CopyDateAndTime(SYSTEMTIME* pDest, const SYSTEMTIME& source)
{
    CopyDatePart(pDest, source);
    CopyTimePart(pDest, source);
}

bool TimeToLocalSystemTime(CTime time, SYSTEMTIME* pLocal)
{
    const int64_t seconds = time.GetTime();
    static_assert(sizeof(time_t) >= 8, "time_t must hold 64-bit seconds");
    const time_t t = time_t(seconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return false;
    SYSTEMTIME result;
    if (!FieldsFromTm(local, &result))
        return false;
    *pLocal = result;
    return true;
}

int GetStandardTimeZoneMinutes(bool* pValid)
{
    std::lock_guard<std::mutex> lock(g_timeZoneMutex);
    tzset();
    // timezone: seconds west of UTC of the standard time, daylight saving
    // not applied.
    const long west = timezone;
    if (pValid)
        *pValid = true;
    return int(-west / 60);
}

bool LocalSystemTimeToTime(const SYSTEMTIME& local, CTime* pTime)
{
    const int year = local.wYear, month = local.wMonth, day = local.wDay;
    if (!IsValidDate(year, month, day))
        return false;
    if (local.wHour > 23 || local.wMinute > 59 || local.wSecond > 59)
        return false;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    // Daylight saving off: the fields are read as standard time. mktime
    // with tm_isdst = 0 does exactly that, also inside a summer period.
    t.tm_isdst = 0;
    errno = 0;
    const time_t result = mktime(&t);
    if (result == time_t(-1)) {
        // -1 is also 1969-12-31 23:59:59 UTC; tell the two apart by the
        // fields mktime normalised.
        if (t.tm_year != year - 1900 || t.tm_mday != day)
            return false;
    }
    if (pTime)
        *pTime = CTime(int64_t(result));
    return true;
}

bool GetSourceDateEpoch(CTime* pTime)
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long seconds = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || seconds > uint64_t(INT64_MAX))
        return false;
    *pTime = CTime(int64_t(seconds));
    return true;
}

SourceDateEpoch SourceDateEpoch::Read()
{
    SourceDateEpoch result;
    CTime epoch;
    if (GetSourceDateEpoch(&epoch))
        result.m_nSeconds = epoch.GetTime();
    return result;
}

CTime ClampToSourceDateEpoch(CTime time)
{
    return SourceDateEpoch::Read().Clamp(time);
}

CTime SourceDateEpochOr(CTime time)
{
    return SourceDateEpoch::Read().Or(time);
}

void SeedRandom(unsigned seed)
{
    std::lock_guard<std::mutex> lock(g_randomMutex);
    g_nRandomState = seed;
}

int NextRandom()
{
    std::lock_guard<std::mutex> lock(g_randomMutex);
    g_nRandomState = g_nRandomState * 1103515245u + 12345u;
    return int((g_nRandomState >> 16) & 0x7FFF);
}
