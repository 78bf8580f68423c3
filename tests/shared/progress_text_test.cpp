// The texts of a running build: the byte counter, the rate, the time left,
// and the command line's progress line fitted to a terminal's width.
#include "app/shared/progress_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/string_table.h"
#include "platform/text.h"

namespace {

class EnglishTexts {
public:
    EnglishTexts() { SetTextLanguage(TEXT_ENGLISH); }
    ~EnglishTexts() { SetTextLanguage(TEXT_JAPANESE); }
};

}  // namespace

TEST(ProgressText, RateAndDurationTexts)
{
    struct Rate {
        double value;
        const char* text;
    } rates[] = {
        {0, "0 B/s"},          {950, "950 B/s"},         {999.4, "999 B/s"},      {999.6, "1.00 kB/s"},
        {12345, "12.3 kB/s"},  {123456789, "123 MB/s"},  {1.05e9, "1.05 GB/s"},   {-5, "0 B/s"},
        {9.999e14, "1000 TB/s"},
    };
    for (const Rate& r : rates)
        EXPECT_EQ(RateText(r.value), r.text) << r.value;
    struct Duration {
        uint64_t seconds;
        const char* text;
    } durations[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {86399, "23:59:59"},
                     {360000, "100:00:00"}};
    for (const Duration& d : durations)
        EXPECT_EQ(DurationText(d.seconds), d.text) << d.seconds;
}

TEST(ProgressText, ByteCounterInBothLanguages)
{
    EXPECT_EQ(ByteCounterText(1234, "5,678"), "1,234 / 5,678 byte");
    EnglishTexts english;
    EXPECT_EQ(ByteCounterText(1234, "5,678"), "1,234 / 5,678 bytes");
}

// The whole line where there is room; on narrower terminals the bar narrows,
// then the counter, the rate and the time left go in that order. No line
// reaches the last column.
TEST(ProgressText, LineFitsTheTerminal)
{
    EnglishTexts english;
    ProgressState state;
    state.nDone = 50'000'000;
    state.nTotal = 200'000'000;
    state.dElapsedSeconds = 2;  // 25 MB/s, 6 s left
    const std::string counter = "50,000,000 / 200,000,000 bytes";
    struct Case {
        int columns;
        std::string line;
    } cases[] = {
        {120, "[##########..............................]  25%  " + counter + "  25.0 MB/s  0:06 left"},
        {80, "[####..............]  25%  " + counter + "  25.0 MB/s  0:06 left"},
        {60, "[#######.......................]  25%  25.0 MB/s  0:06 left"},
        {45, "[###............]  25%  25.0 MB/s  0:06 left"},
        {30, "[##.........]  25%  0:06 left"},
        {12, "[#...]  25%"},
        {8, " 25%"},
        {4, ""},
        {3, ""},
    };
    for (const Case& c : cases) {
        const std::string line = ProgressLine(state, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LT(int(line.size()), std::max(c.columns, 1)) << c.columns;
    }
}

TEST(ProgressText, StartEndAndEmptyRuns)
{
    EnglishTexts english;
    ProgressState state;
    state.nTotal = 4096;
    // Before the first second: no rate, no time left.
    state.dElapsedSeconds = 0.5;
    EXPECT_EQ(ProgressLine(state, 80), "[" + std::string(40, '.') + "]   0%  0 / 4,096 bytes");
    // Done: the rate stays, nothing is left.
    state.nDone = 4096;
    state.dElapsedSeconds = 2;
    EXPECT_EQ(ProgressLine(state, 80), "[" + std::string(40, '#') + "] 100%  4,096 / 4,096 bytes  2.05 kB/s");
    // Nothing to do: full or empty as asked.
    ProgressState empty;
    EXPECT_EQ(ProgressLine(empty, 30), "[" + std::string(22, '.') + "]   0%");
    empty.bEmptyIsDone = true;
    EXPECT_NE(ProgressLine(empty, 30).find("] 100%"), std::string::npos);
}

// In Japanese the counter and the time left take two columns a character.
TEST(ProgressText, JapaneseColumnsAreCountedWide)
{
    ProgressState state;
    state.nDone = 1'000'000;
    state.nTotal = 3'000'000;
    state.dElapsedSeconds = 1;
    for (int columns : {80, 60, 50, 40, 30}) {
        const std::string line = ProgressLine(state, columns);
        EXPECT_LT(DoubleByteWidth(line), columns) << line;
    }
    EXPECT_NE(ProgressLine(state, 100).find("残り 0:02"), std::string::npos) << ProgressLine(state, 100);
}
