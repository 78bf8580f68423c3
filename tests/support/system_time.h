// A calendar record from its parts, for tests.
#pragma once

#include <cstdint>

#include "platform/framework.h"

inline SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour, int minute, int second,
                                 int dayOfWeek = 0, int milliseconds = 0)
{
    SYSTEMTIME t;
    t.wYear = uint16_t(year);
    t.wMonth = uint16_t(month);
    t.wDay = uint16_t(day);
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = uint16_t(second);
    t.wDayOfWeek = uint16_t(dayOfWeek);
    t.wMilliseconds = uint16_t(milliseconds);
    return t;
}
