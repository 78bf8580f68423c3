// The time zone that every date field reads, taken when an image's plan is
// made.
#include "core/image_plan.h"

#include "platform/clock.h"

int32_t g_nTimeZoneMinutes = 0;

ImagePlan::ImagePlan()
{
    bool valid = false;
    int minutes = GetStandardTimeZoneMinutes(&valid);
    g_nTimeZoneMinutes = valid ? minutes : 0;
}
