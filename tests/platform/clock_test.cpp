#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <vector>

#include <unistd.h>

#include "support/scoped_env.h"
#include "support/system_time.h"

namespace {

using testsupport::ScopedTimeZone;

bool HaveZoneInfo(const char* name)
{
    return ::access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0;
}

struct ZoneCase {
    const char* tz;
    int minutes;
    const char* zoneFile;  // needed from tzdata, or nullptr
};

const ZoneCase ZONE_CASES[] = {
    {"UTC0", 0, nullptr},
    {"JST-9", 540, nullptr},
    {"EST5EDT,M3.2.0,M11.1.0", -300, nullptr},  // daylight saving not counted
    {"CET-1CEST,M3.5.0,M10.5.0/3", 60, nullptr},
    {"<+0530>-5:30", 330, nullptr},
    {"<-0930>9:30", -570, nullptr},
    {"Asia/Tokyo", 540, "Asia/Tokyo"},
    {"America/New_York", -300, "America/New_York"},
    {"Asia/Kolkata", 330, "Asia/Kolkata"},
};

TEST(Clock, StandardTimeZoneMinutes)
{
    for (const ZoneCase& c : ZONE_CASES) {
        if (c.zoneFile && !HaveZoneInfo(c.zoneFile))
            continue;
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        bool valid = false;
        EXPECT_EQ(GetStandardTimeZoneMinutes(&valid), c.minutes);
        EXPECT_TRUE(valid);
        EXPECT_EQ(GetStandardTimeZoneMinutes(), c.minutes);
    }
}

struct LocalCase {
    const char* tz;
    int64_t seconds;
    SYSTEMTIME fields;
    int dayOfWeek;
};

const LocalCase LOCAL_CASES[] = {
    {"UTC0", 0, MakeSystemTime(1970, 1, 1, 0, 0, 0), 4},
    {"JST-9", 0, MakeSystemTime(1970, 1, 1, 9, 0, 0), 4},
    {"UTC0", 2147483647, MakeSystemTime(2038, 1, 19, 3, 14, 7), 2},
    {"UTC0", 2147483648LL, MakeSystemTime(2038, 1, 19, 3, 14, 8), 2},  // past the 32-bit end
    {"UTC0", 4102444800LL, MakeSystemTime(2100, 1, 1, 0, 0, 0), 5},
    {"UTC0", -1, MakeSystemTime(1969, 12, 31, 23, 59, 59), 3},
    {"EST5EDT,M3.2.0,M11.1.0", 1088683200, MakeSystemTime(2004, 7, 1, 8, 0, 0), 4},  // summer: daylight saving applied
    {"EST5EDT,M3.2.0,M11.1.0", 1073001600, MakeSystemTime(2004, 1, 1, 19, 0, 0), 4},
};

TEST(Clock, TimeToLocalSystemTime)
{
    for (const LocalCase& c : LOCAL_CASES) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
        ScopedTimeZone zone(c.tz);
        SYSTEMTIME t;
        t.wMilliseconds = 77;
        ASSERT_TRUE(TimeToLocalSystemTime(CTime(c.seconds), &t));
        EXPECT_EQ(t.wYear, c.fields.wYear);
        EXPECT_EQ(t.wMonth, c.fields.wMonth);
        EXPECT_EQ(t.wDay, c.fields.wDay);
        EXPECT_EQ(t.wHour, c.fields.wHour);
        EXPECT_EQ(t.wMinute, c.fields.wMinute);
        EXPECT_EQ(t.wSecond, c.fields.wSecond);
        EXPECT_EQ(t.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(t.wMilliseconds, 0);
    }
}

TEST(Clock, UnrepresentableTimeLeavesFieldsAlone)
{
    ScopedTimeZone zone("UTC0");
    SYSTEMTIME t = MakeSystemTime(2001, 2, 3, 4, 5, 6);
    EXPECT_FALSE(TimeToLocalSystemTime(CTime(INT64_MAX), &t));
    EXPECT_FALSE(TimeToLocalSystemTime(CTime(int64_t(1) << 62), &t));
    EXPECT_EQ(t.wYear, 2001);
    EXPECT_EQ(t.wSecond, 6);
}

TEST(Clock, DateAndTimeCopiesLeaveTheOtherPartAlone)
{
    const SYSTEMTIME source = MakeSystemTime(2004, 5, 6, 7, 8, 9);
    SYSTEMTIME date = MakeSystemTime(1999, 1, 2, 3, 4, 5);
    date.wMilliseconds = 321;
    SYSTEMTIME time = date;
    CopyDatePart(&date, source);
    CopyTimePart(&time, source);
    auto fields = [](const SYSTEMTIME& t) {
        return std::vector<int>{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    };
    EXPECT_EQ(fields(date), (std::vector<int>{2004, 5, 6, 3, 4, 5, 321}));
    EXPECT_EQ(fields(time), (std::vector<int>{1999, 1, 2, 7, 8, 9, 321}));
}

struct ToTimeCase {
    const char* tz;
    SYSTEMTIME fields;
    bool valid;
    int64_t seconds;
};

const ToTimeCase TO_TIME_CASES[] = {
    {"UTC0", MakeSystemTime(1970, 1, 1, 0, 0, 0), true, 0},
    {"JST-9", MakeSystemTime(2004, 5, 6, 7, 8, 9), true, 1083794889},
    {"UTC0", MakeSystemTime(2040, 2, 29, 12, 0, 0), true, 2214129600LL},
    {"UTC0", MakeSystemTime(1969, 12, 31, 23, 59, 59), true, -1},
    // Daylight saving off: a summer time in New York is read as EST (UTC-5).
    {"EST5EDT,M3.2.0,M11.1.0", MakeSystemTime(2004, 7, 1, 12, 0, 0), true, 1088701200},
    {"EST5EDT,M3.2.0,M11.1.0", MakeSystemTime(2004, 1, 1, 12, 0, 0), true, 1072976400},
    // The hour skipped at the spring change exists in standard time.
    {"EST5EDT,M3.2.0,M11.1.0", MakeSystemTime(2004, 4, 4, 2, 30, 0), true, 1081063800},
    {"UTC0", MakeSystemTime(2004, 13, 1, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2004, 0, 1, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2004, 1, 0, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2003, 2, 29, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(1900, 2, 29, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2000, 2, 29, 0, 0, 0), true, 951782400},
    {"UTC0", MakeSystemTime(2004, 4, 31, 0, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2004, 1, 1, 24, 0, 0), false, 0},
    {"UTC0", MakeSystemTime(2004, 1, 1, 0, 60, 0), false, 0},
    {"UTC0", MakeSystemTime(2004, 1, 1, 0, 0, 60), false, 0},
    {"UTC0", MakeSystemTime(0, 0, 0, 0, 0, 0), false, 0},
};

TEST(Clock, LocalSystemTimeToTime)
{
    for (const ToTimeCase& c : TO_TIME_CASES) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.fields.wYear) + "-" + std::to_string(c.fields.wMonth) + "-" +
                     std::to_string(c.fields.wDay));
        ScopedTimeZone zone(c.tz);
        CTime t(12345);
        EXPECT_EQ(LocalSystemTimeToTime(c.fields, &t), c.valid);
        EXPECT_EQ(t.GetTime(), c.valid ? c.seconds : 12345);
    }
}

TEST(Clock, RoundTripInAZoneWithoutDaylightSaving)
{
    ScopedTimeZone zone("JST-9");
    for (int64_t s : {int64_t(0), int64_t(86399), int64_t(1000000000), int64_t(2147483648LL), int64_t(4000000000LL)}) {
        SYSTEMTIME fields;
        ASSERT_TRUE(TimeToLocalSystemTime(CTime(s), &fields));
        CTime back;
        ASSERT_TRUE(LocalSystemTimeToTime(fields, &back));
        EXPECT_EQ(back.GetTime(), s);
    }
}

TEST(Clock, CurrentTimeIsNow)
{
    const int64_t before = int64_t(std::time(nullptr));
    const int64_t now = CTime::GetCurrentTime().GetTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, int64_t(std::time(nullptr)));
}

TEST(Random, SeededSequenceRepeatsAndStaysInRange)
{
    SeedRandom(1234);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back(NextRandom());
    SeedRandom(1234);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(NextRandom(), first[i]);
    std::set<int> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 900u);
    int low = 0;
    for (int v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        if (v < 16384)
            ++low;
    }
    EXPECT_GT(low, 350);
    EXPECT_LT(low, 650);
    SeedRandom(1235);
    EXPECT_NE(NextRandom(), first[0]);
}

}  // namespace
