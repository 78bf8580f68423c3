#include "platform/framework.h"

#include <ctime>

CTime CTime::GetCurrentTime()
{
    return CTime(int64_t(std::time(nullptr)));
}
