// The two date forms of ECMA-119: the 7-byte recording date of directory
// records (9.1.5) and the 17-byte volume date of the volume descriptors
// (8.4.26.1).
#pragma once

#include <cstdint>

#include "platform/framework.h"

constexpr int ISO_RECORDING_DATE_SIZE = 7;
constexpr int ISO_VOLUME_DATE_SIZE = 17;

// Writes the recording date of a time: local calendar fields and the
// standard-time zone of g_nTimeZoneMinutes. A time whose local year lies
// after 2155 (the last year of the years-since-1900 byte) is written as
// 2155-12-31 23:59:59, one before 1900 as 1900-01-01 00:00:00, both local.
void IsoDateFromTime(uint8_t* dest, CTime time);

// Writes a volume date from local calendar fields. A date whose six parts
// are all zero is written unset (sixteen "0" digits and a zero zone byte).
// So is a date a part of which does not fit its digits (a year above 9999,
// another part above 99): ECMA-119 has no form for it, and unset is the form
// that claims nothing false.
void IsoDateFromSystemTime(uint8_t* dest, const SYSTEMTIME& time);
