// Time services: local calendar conversion, the standard-time zone, the
// current time and a seeded pseudo-random generator.
#pragma once

#include <cstdint>

#include "platform/framework.h"

// The Gregorian calendar.
bool IsLeapYear(int year);
// The days of a month (1 to 12) of a year.
int DaysInMonth(int year, int month);
// True when year (from 1), month and day name a day of the calendar.
bool IsValidDate(int year, int month, int day);

// Copies the date (year, month, day) of source into *pDest; the other
// members of *pDest are left alone.
void CopyDatePart(SYSTEMTIME* pDest, const SYSTEMTIME& source);
// Copies the time of day (hour, minute, second) of source into *pDest; the
// other members of *pDest are left alone.
void CopyTimePart(SYSTEMTIME* pDest, const SYSTEMTIME& source);
// Both: the six calendar fields, the milliseconds left alone.
void CopyDateAndTime(SYSTEMTIME* pDest, const SYSTEMTIME& source);

// Converts seconds since 1970 (UTC) to local calendar fields, daylight saving
// applied as the C library applies it. Returns false when the time cannot be
// represented (the fields are then left unchanged).
bool TimeToLocalSystemTime(CTime time, SYSTEMTIME* pLocal);

// Minutes east of UTC of the standard-time zone (no daylight saving), for
// instance +540 for a zone nine hours east. *pValid is false when the zone is
// unknown (the result is then 0).
int GetStandardTimeZoneMinutes(bool* pValid = nullptr);

// Converts a local calendar time to seconds since 1970 with daylight saving
// off. Returns false when the fields do not form a representable time.
bool LocalSystemTimeToTime(const SYSTEMTIME& local, CTime* pTime);

// The moment that SOURCE_DATE_EPOCH names (decimal seconds since 1970, as
// the reproducible-builds convention sets it). False when the variable is
// unset or does not hold such a number: the clock and the files' own times
// are then used as they are.
bool GetSourceDateEpoch(CTime* pTime);
// SOURCE_DATE_EPOCH as read once (Read), for the many times of one build or
// scan: a later change of the variable is seen by the next Read only.
class SourceDateEpoch {
public:
    static SourceDateEpoch Read();
    bool IsSet() const { return m_nSeconds >= 0; }
    // A file's time for the image: unchanged without the variable, else no
    // later than it.
    CTime Clamp(CTime time) const
    {
        return m_nSeconds >= 0 && time.GetTime() > m_nSeconds ? CTime(m_nSeconds) : time;
    }
    // The variable's moment when it is set, else time.
    CTime Or(CTime time) const { return m_nSeconds >= 0 ? CTime(m_nSeconds) : time; }

private:
    int64_t m_nSeconds = -1;  // -1: not set
};

// A file's time for the image: unchanged without SOURCE_DATE_EPOCH, else no
// later than it.
CTime ClampToSourceDateEpoch(CTime time);
// A time that a copy of the tree does not keep (a folder's creation time):
// SOURCE_DATE_EPOCH when it is set, else the time itself.
CTime SourceDateEpochOr(CTime time);

// Seeded pseudo-random generator yielding 0 to 32767.
void SeedRandom(unsigned seed);
int NextRandom();
