#include "platform/framework.h"

#include <ctime>

#include "platform/clock.h"

CTime CTime::GetCurrentTime()
{
    // A reproducible build stands still at its SOURCE_DATE_EPOCH.
    CTime epoch;
    if (GetSourceDateEpoch(&epoch))
        return epoch;
    return CTime(int64_t(std::time(nullptr)));
}
