/*
 * Checks single recorded fields, dates and identifiers, each from its raw bytes. Every check
 * returns the first fault it meets as a phrase for a problem line, or an empty string when it
 * finds none. The two date checks decode their different forms into numbers and leave the ranges
 * to CheckCalendar, putting their own words before its phrase. The checks keep no state, so they
 * can be called in any order. The date checks take no length: the caller must have 7 bytes ready
 * for a recording date and 17 for a volume date.
 */
#include "reader/iso_checks.h"

#include <cstdio>
#include <string>

namespace {

constexpr unsigned MAX_VERSION = 32767;            // ECMA-119 7.5.2
constexpr unsigned MAX_FILE_NAME_AND_EXTENSION = 30;  // 7.5.1
constexpr unsigned MAX_DIRECTORY_IDENTIFIER = 31;  // 7.6.3
// Counted in UTF-16 units, so a surrogate pair takes two of them.
constexpr unsigned MAX_JOLIET_UNITS = 103;
// -48 * 15 is -720 minutes, 12 hours behind Greenwich; 52 * 15 is 780 minutes, 13 hours ahead.
constexpr int MIN_ZONE = -48, MAX_ZONE = 52;       // 15-minute units

bool IsLeapYear(int year)
{
    // 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12 already.
int DaysIn(int year, int month)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

CString CheckCalendar(int year, int month, int day, int hour, int minute, int second, int zone)
{
    // The month is tested first because DaysIn relies on it for the day's upper limit.
    if (month < 1 || month > 12)
        return "month " + std::to_string(month);
    if (day < 1 || day > DaysIn(year, month))
        return "day " + std::to_string(day) + " of month " + std::to_string(month);
    if (hour > 23 || minute > 59 || second > 59)
        return "time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second);
    if (zone < MIN_ZONE || zone > MAX_ZONE)
        return "offset from Greenwich " + std::to_string(zone) + " (in 15-minute units, -48 to 52)";
    return CString();
}

// What no reader takes in an ISO 9660 name.
bool IsNameByte(uint8_t c)
{
    // Refuses control bytes, the space and everything from 0x7F up. Lower case passes, and so does
    // the dot, which the file identifier check counts by itself.
    if (c <= 0x20 || c >= 0x7F)
        return false;
    for (char bad : std::string_view("/\\*?:\"<>|;"))
        if (c == uint8_t(bad))
            return false;
    return true;
}

}  // namespace

CString CheckRecordingDate(const uint8_t* p)
{
    bool zeros = true;
    for (int i = 0; i < 7; ++i)
        zeros = zeros && p[i] == 0;
    // Seven zero bytes stand for a date not specified. Without this return they would be reported
    // as month 0.
    if (zeros)
        return CString();
    // The year byte counts from 1900, so 124 is 2024. The offset byte is signed: 0xF0 is -16, four
    // hours behind Greenwich.
    const CString wrong = CheckCalendar(1900 + p[0], p[1], p[2], p[3], p[4], p[5], int8_t(p[6]));
    return wrong.empty() ? wrong : "a recording date with " + wrong;
}

CString CheckVolumeDate(const uint8_t* p)
{
    int parts[7];
    // Year, month, day, hour, minute, second and hundredths: 16 digits, followed by the offset as
    // one binary byte at p[16]. Two digits cannot put the hundredths out of range, so they are not
    // passed on.
    static const int WIDTHS[] = {4, 2, 2, 2, 2, 2, 2};
    int at = 0;
    bool allZero = true;
    for (int k = 0; k < 7; ++k) {
        int value = 0;
        for (int i = 0; i < WIDTHS[k]; ++i, ++at) {
            if (p[at] < '0' || p[at] > '9')
                return "a date whose byte " + std::to_string(at) + " is no digit";
            allZero = allZero && p[at] == '0';
            value = value * 10 + (p[at] - '0');
        }
        parts[k] = value;
    }
    // This means the digit '0', not zero bytes: a field of zero bytes has already failed above at
    // byte 0.
    if (allZero)
        return p[16] == 0 ? CString() : CString("a date not specified (all digits 0) with an offset from Greenwich");
    if (parts[0] < 1)
        return "a date of year 0";
    const CString wrong = CheckCalendar(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], int8_t(p[16]));
    return wrong.empty() ? wrong : "a date with " + wrong;
}

CString CheckIsoIdentifier(const uint8_t* id, unsigned length, bool directory)
{
    const std::string_view text(reinterpret_cast<const char*>(id), length);
    // The one-byte identifiers 0 and 1, by which a folder's records name itself and its parent,
    // would fail the byte test here, so the caller must not pass them.
    if (directory) {
        if (length > MAX_DIRECTORY_IDENTIFIER)
            return "a directory identifier of " + std::to_string(length) + " characters (at most 31)";
        for (unsigned i = 0; i < length; ++i)
            if (!IsNameByte(id[i]))
                return "a directory identifier with the byte " + std::to_string(id[i]) + " at " + std::to_string(i);
        return CString();
    }
    // The first semicolon splits the identifier, so "A;1;1" has the version "1;1" and is refused
    // as not a number.
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos)
        return "a file identifier without \";\" and version number";
    const std::string_view version = text.substr(semicolon + 1);
    unsigned number = 0;
    // 32767 has five digits, so a longer version is refused whatever its value, and number is then
    // not looked at. Leading zeros within five digits pass: "00001" is 1.
    bool digits = !version.empty() && version.size() <= 5;
    for (char c : version) {
        digits = digits && c >= '0' && c <= '9';
        number = number * 10 + unsigned(c - '0');
    }
    if (!digits || number < 1 || number > MAX_VERSION)
        return "a file identifier whose version is not a number from 1 to 32767";
    const std::string_view name = text.substr(0, semicolon);
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos)
        return "a file identifier with two \".\"";
    // The dot is not counted: "README.TXT" has 9 characters, and "." alone has none.
    const size_t characters = name.size() - (dot == std::string_view::npos ? 0 : 1);
    if (characters == 0)
        return "a file identifier with neither name nor extension";
    if (characters > MAX_FILE_NAME_AND_EXTENSION)
        return "a file identifier of " + std::to_string(characters) + " characters before its version (at most 30)";
    // Without a dot, dot is npos, which no index equals, so every byte is tested.
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !IsNameByte(uint8_t(name[i])))
            return "a file identifier with the byte " + std::to_string(uint8_t(name[i])) + " at " + std::to_string(i);
    return CString();
}

size_t VersionSeparator(std::u16string_view units)
{
    // Searches from the end: "a;b;12" gives 3, while "a;" and "a;1x" give npos because no plain
    // number follows the last semicolon.
    const size_t semicolon = units.rfind(u';');
    if (semicolon == std::u16string_view::npos || semicolon + 1 == units.size())
        return std::u16string_view::npos;
    for (size_t i = semicolon + 1; i < units.size(); ++i)
        if (units[i] < u'0' || units[i] > u'9')
            return std::u16string_view::npos;
    return semicolon;
}

bool HasUnpairedSurrogate(std::u16string_view units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return true;
            // Steps over the low half of the pair, which would otherwise count as unpaired on the
            // next round.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

CString CheckJolietIdentifier(const uint8_t* id, unsigned length, bool directory)
{
    if (length % 2 != 0)
        return "a Joliet identifier of odd length " + std::to_string(length);
    std::u16string units;
    // Joliet stores the high byte first: 0x00 0x41 is "A".
    for (unsigned i = 0; i + 1 < length; i += 2)
        units.push_back(char16_t((id[i] << 8) | id[i + 1]));
    // A file's version number is not part of the name.
    size_t end = units.size();
    if (!directory) {
        const size_t semicolon = VersionSeparator(units);
        if (semicolon != std::u16string::npos) {
            end = semicolon;
            // The version number as ECMA-119 7.5.2 has it: 1 to 32767.
            unsigned number = 0;
            // Stopping once the limit is passed keeps a long run of digits from overflowing:
            // number reaches 327679 at most.
            for (size_t i = semicolon + 1; i < units.size() && number <= MAX_VERSION; ++i)
                number = number * 10 + unsigned(units[i] - u'0');
            if (number < 1 || number > MAX_VERSION)
                return "a Joliet identifier whose version is not a number from 1 to 32767";
        }
        else if (units.find(u';') != std::u16string::npos)
            return "a Joliet identifier with \";\" not before a version number";
    }
    if (end > MAX_JOLIET_UNITS)
        return "a Joliet identifier of " + std::to_string(end) + " characters (at most 103)";
    // Only the name is tested, up to the version's semicolon. An earlier one is still caught:
    // "a;b;1" ends at 3 and fails at 1.
    for (size_t i = 0; i < end; ++i) {
        const char16_t u = units[i];
        if (u < 0x20 || u == u'*' || u == u'/' || u == u':' || u == u';' || u == u'?' || u == u'\\')
        {
            // A unit has 16 bits, so four hex digits and the terminator fit.
            char code[8];
            std::snprintf(code, sizeof code, "%04X", unsigned(u));
            return "a Joliet identifier with the character U+" + CString(code) + " at " + std::to_string(i);
        }
    }
    if (HasUnpairedSurrogate(std::u16string_view(units).substr(0, end)))
        return "a Joliet identifier with a surrogate that has no pair";
    return CString();
}
