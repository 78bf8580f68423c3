// ECMA-119 9.1.5 recording date and 8.4.26.1 volume date.
#include "iso9660/iso_date.h"

#include <cstdio>
#include <cstring>

#include "core/image_plan.h"
#include "core/volume_settings.h"
#include "iso9660/record_fields.h"
#include "platform/clock.h"

namespace {

// 8.4.26.1: sixteen digits, then the offset from Greenwich.
constexpr int VD_DIGITS = 16;
constexpr int VD_GMT_OFFSET = 16;
constexpr int VD_MAX_YEAR = 9999;
constexpr int VD_MAX_PART = 99;

// Offset from Greenwich in 15-minute units, truncated toward zero.
uint8_t ZoneByte() { return uint8_t(int8_t(g_nTimeZoneMinutes / 15)); }

// The first and the last moment that the recording date can hold, as local
// calendar fields.
SYSTEMTIME RecordingDateBound(bool last)
{
    SYSTEMTIME st{};
    st.wYear = uint16_t(last ? RD_LAST_YEAR : RD_FIRST_YEAR);
    st.wMonth = last ? 12 : 1;
    st.wDay = last ? 31 : 1;
    st.wHour = last ? 23 : 0;
    st.wMinute = last ? 59 : 0;
    st.wSecond = last ? 59 : 0;
    return st;
}

}  // namespace

void IsoDateFromTime(uint8_t* dest, CTime time)
{
    // A time beyond the years the byte holds is recorded as the nearest
    // local time it can hold, so that the fields and the zone byte beside
    // them still tell one moment (a time the platform cannot convert at all
    // lies far on the side its sign gives).
    SYSTEMTIME st;
    if (!TimeToLocalSystemTime(time, &st))
        st = RecordingDateBound(time.GetTime() > 0);
    else if (st.wYear > RD_LAST_YEAR)
        st = RecordingDateBound(true);
    else if (st.wYear < RD_FIRST_YEAR)
        st = RecordingDateBound(false);
    dest[RD_YEARS_SINCE_1900] = uint8_t(st.wYear - RD_FIRST_YEAR);
    dest[RD_MONTH] = uint8_t(st.wMonth);
    dest[RD_DAY] = uint8_t(st.wDay);
    dest[RD_HOUR] = uint8_t(st.wHour);
    dest[RD_MINUTE] = uint8_t(st.wMinute);
    dest[RD_SECOND] = uint8_t(st.wSecond);
    dest[RD_GMT_OFFSET] = ZoneByte();
}

void IsoDateFromSystemTime(uint8_t* dest, const SYSTEMTIME& time)
{
    bool representable = time.wYear <= VD_MAX_YEAR && time.wMonth <= VD_MAX_PART && time.wDay <= VD_MAX_PART &&
                         time.wHour <= VD_MAX_PART && time.wMinute <= VD_MAX_PART && time.wSecond <= VD_MAX_PART;
    if (IsDateUnset(&time) || !representable) {
        std::memset(dest, '0', VD_DIGITS);
        dest[VD_GMT_OFFSET] = 0;
        return;
    }
    char digits[40];  // room for any 16-bit parts; the checks above keep it to 16 digits
    std::snprintf(digits, sizeof digits, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d00", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    std::memcpy(dest, digits, VD_DIGITS);
    dest[VD_GMT_OFFSET] = ZoneByte();
}
