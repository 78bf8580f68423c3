#include "app/shared/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/shared/image_choices.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

constexpr int BAR_MAX_WIDTH = 40;
constexpr int BAR_MIN_WIDTH = 10;
// The rate and the time left need this much of the run to mean something.
constexpr double RATE_MIN_SECONDS = 1.0;
// Between two parts of the line.
constexpr const char* GAP = "  ";

// The columns of a text on a terminal: its parts are ASCII or Japanese, and
// a Japanese character takes two columns as it takes two bytes in a
// double-byte code page.
int Columns(const CString& text)
{
    return DoubleByteWidth(text);
}

}  // namespace

CString ByteCounterText(uint64_t done, const CString& totalText)
{
    return FormatText(LoadText(IDS_BYTE_COUNTER), {FormatWithSeparators(done), totalText});
}

CString RateText(double bytesPerSecond)
{
    static const char* const UNITS[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    double value = bytesPerSecond > 0 ? bytesPerSecond : 0;
    size_t unit = 0;
    while (value >= 999.5 && unit + 1 < std::size(UNITS)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value >= 99.95)
        std::snprintf(text, sizeof text, "%.0f %s", value, UNITS[unit]);
    else if (value >= 9.995)
        std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
    else
        std::snprintf(text, sizeof text, "%.2f %s", value, UNITS[unit]);
    return text;
}

CString DurationText(uint64_t seconds)
{
    char text[40];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                      unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

CString ProgressLine(const ProgressState& s, int columns)
{
    const uint64_t percent = s.nTotal ? s.nDone * 100 / s.nTotal : (s.bEmptyIsDone ? 100 : 0);
    char percentText[8];
    std::snprintf(percentText, sizeof percentText, "%3u%%", unsigned(std::min<uint64_t>(percent, 100)));

    // The optional parts, in the order they are given up.
    std::vector<CString> parts;
    parts.push_back(ByteCounterText(s.nDone, FormatWithSeparators(s.nTotal)));
    if (s.dElapsedSeconds >= RATE_MIN_SECONDS) {
        const double rate = double(s.nDone) / s.dElapsedSeconds;
        parts.push_back(RateText(rate));
        if (s.nDone < s.nTotal && rate > 0) {
            const double left = std::ceil(double(s.nTotal - s.nDone) / rate);
            parts.push_back(FormatText(LoadText(IDS_TIME_LEFT), {DurationText(uint64_t(left))}));
        }
    }
    const int available = columns - 1;
    // The counter goes first, then the rate, then the time left.
    size_t first = 0;
    auto rest = [&]() {
        int w = Columns(percentText);
        for (size_t i = first; i < parts.size(); ++i)
            w += Columns(GAP) + Columns(parts[i]);
        return w;
    };
    while (first < parts.size() && rest() + 3 + BAR_MIN_WIDTH > available)
        ++first;
    int bar = std::min(BAR_MAX_WIDTH, available - rest() - 3);
    CString line;
    if (bar >= 1) {
        const int filled = s.nTotal ? int(std::min(s.nDone, s.nTotal) * uint64_t(bar) / s.nTotal)
                                    : (s.bEmptyIsDone ? bar : 0);
        line = "[" + CString(size_t(filled), '#') + CString(size_t(bar - filled), '.') + "] ";
    }
    line += percentText;
    if (Columns(line) > available)
        return available >= 4 ? CString(percentText) : CString();
    for (size_t i = first; i < parts.size(); ++i)
        line += GAP + parts[i];
    return line;
}
