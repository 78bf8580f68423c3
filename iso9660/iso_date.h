// The two date forms of ECMA-119: the 7-byte recording date of directory
// records (9.1.5) and the 17-byte volume date of the volume descriptors
// (8.4.26.1).
#pragma once

#include <cstdint>

#include "platform/framework.h"

constexpr int ISO_RECORDING_DATE_SIZE = 7;
constexpr int ISO_VOLUME_DATE_SIZE = 17;

// Writes the recording date of a time: local calendar fields and the
// standard-time zone of g_nTimeZoneMinutes. A time the local conversion
// cannot represent, or whose year lies outside 1900 to 2155 (the range of
// the years-since-1900 byte), is written as its UTC calendar fields clamped
// to that range.
void IsoDateFromTime(uint8_t* dest, CTime time);

// Writes a volume date from local calendar fields. A date whose six parts
// are all zero is written unset (sixteen "0" digits and a zero zone byte).
// So is a date a part of which does not fit its digits (a year above 9999,
// another part above 99): ECMA-119 has no form for it, and unset is the form
// that claims nothing false.
void IsoDateFromSystemTime(uint8_t* dest, const SYSTEMTIME& time);

// The UTC calendar fields of a time (proleptic Gregorian calendar), after
// clamping it to the years firstYear to lastYear.
SYSTEMTIME UtcSystemTimeClamped(CTime time, int firstYear, int lastYear);
