// The texts of a running build that the dialog and the command line share:
// the byte counter, the rate, the time left, and the command line's progress
// line fitted to the width of a terminal.
#pragma once

#include <cstdint>

#include "platform/framework.h"

// "1,234 / 5,678 bytes" (IDS_BYTE_COUNTER); totalText is the total with its
// thousands separators.
CString ByteCounterText(uint64_t done, const CString& totalText);

// A rate in bytes per second with three significant digits and a decimal
// unit: "950 B/s", "12.3 MB/s", "1.05 GB/s".
CString RateText(double bytesPerSecond);

// A duration as "m:ss", or "h:mm:ss" from one hour on.
CString DurationText(uint64_t seconds);

// The moment of a run that the progress line shows.
struct ProgressState {
    uint64_t nDone = 0;
    uint64_t nTotal = 0;
    double dElapsedSeconds = 0;  // since the data began to flow
    bool bEmptyIsDone = false;   // a total of 0 is a full bar (else empty)
};

// The progress line for a terminal of the given width: a bar, the
// percentage, the byte counter, the rate and the time left. It takes at most
// columns - 1 columns (the last one would wrap on many terminals): the bar
// narrows first, then the counter, the rate and the time left are left out
// in that order. The rate shows after the first second, the time left while
// bytes remain.
CString ProgressLine(const ProgressState& state, int columns);
