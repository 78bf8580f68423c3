#include "udf/descriptor_tag.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_fields.h"
#include "core/volume_settings.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0x1021;  // x^16 + x^12 + x^5 + 1

// Entry i is the CRC of the single byte i, most significant bit first.
constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ CRC_POLYNOMIAL) : uint16_t(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = MakeCrcTable();
static_assert(CRC_TABLE[1] == 0x1021 && CRC_TABLE[2] == 0x2042, "CRC table of ECMA-167 1/7.2.6");

// The CRC is linear, so eight bytes can be taken at once: table k holds the
// CRC of byte i followed by k zero bytes, and the CRC of eight bytes is the
// exclusive or of their eight entries, the running CRC folded into the first
// two bytes (most significant byte first).
constexpr int CRC_SLICE_BYTES = 8;
using CrcSliceTables = std::array<std::array<uint16_t, 256>, CRC_SLICE_BYTES>;

constexpr CrcSliceTables MakeCrcSliceTables()
{
    CrcSliceTables tables{};
    tables[0] = CRC_TABLE;
    for (int k = 1; k < CRC_SLICE_BYTES; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t before = tables[k - 1][i];
            tables[k][i] = uint16_t(CRC_TABLE[before >> 8] ^ uint16_t(before << 8));
        }
    }
    return tables;
}

constexpr CrcSliceTables CRC_SLICES = MakeCrcSliceTables();

constexpr char CHARSPEC_OSTA[] = "OSTA Compressed Unicode";  // 23 characters
constexpr char DOMAIN_OSTA[] = "*OSTA UDF Compliant";
constexpr uint8_t DOMAIN_FLAGS_WRITE_PROTECT = 0x03;  // hard (bit 0) and soft (bit 1)

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

// The calendar date of a day count from 1970-01-01.
void CivilFromDays(int64_t days, int64_t* pYear, unsigned* pMonth, unsigned* pDay)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *pDay = dayOfYear - (153 * mp + 2) / 5 + 1;
    *pMonth = mp < 10 ? mp + 3 : mp - 9;
    *pYear = int64_t(yearOfEra) + era * 400 + (*pMonth <= 2 ? 1 : 0);
}

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t FIRST_SECOND = DaysFromCivil(UDF_TIMESTAMP_MIN_YEAR, 1, 1) * SECONDS_PER_DAY;
constexpr int64_t LAST_SECOND = (DaysFromCivil(UDF_TIMESTAMP_MAX_YEAR, 12, 31) + 1) * SECONDS_PER_DAY - 1;

// Calendar fields of the standard time of the zone, computed without the
// platform, clamped to the years a timestamp records.
SYSTEMTIME StandardTimeOf(CTime time, int32_t zone)
{
    int64_t seconds = time.GetTime();
    const int64_t offset = int64_t(zone) * 60;
    // Clamp before adding the zone, so that the sum cannot overflow.
    if (seconds < FIRST_SECOND - offset)
        seconds = FIRST_SECOND;
    else if (seconds > LAST_SECOND - offset)
        seconds = LAST_SECOND;
    else
        seconds += offset;

    int64_t days = seconds / SECONDS_PER_DAY;
    int64_t rest = seconds % SECONDS_PER_DAY;
    if (rest < 0) {
        rest += SECONDS_PER_DAY;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);

    SYSTEMTIME st;
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wHour = uint16_t(rest / 3600);
    st.wMinute = uint16_t(rest / 60 % 60);
    st.wSecond = uint16_t(rest % 60);
    return st;
}

}  // namespace

uint16_t UdfCrc(const uint8_t* data, int32_t count)
{
    uint16_t crc = 0;
    int32_t i = 0;
    for (; i + CRC_SLICE_BYTES <= count; i += CRC_SLICE_BYTES) {
        const uint8_t* p = data + i;
        crc = uint16_t(CRC_SLICES[7][p[0] ^ (crc >> 8)] ^ CRC_SLICES[6][p[1] ^ (crc & 0xFF)] ^
                       CRC_SLICES[5][p[2]] ^ CRC_SLICES[4][p[3]] ^ CRC_SLICES[3][p[4]] ^
                       CRC_SLICES[2][p[5]] ^ CRC_SLICES[1][p[6]] ^ CRC_SLICES[0][p[7]]);
    }
    for (; i < count; ++i)
        crc = uint16_t(CRC_TABLE[(data[i] ^ (crc >> 8)) & 0xFF] ^ ((crc << 8) & 0xFFFF));
    return crc;
}

void UdfSetTag(uint8_t* descriptor, uint16_t identifier, uint32_t location, uint32_t length, uint16_t version)
{
    PutLE16(descriptor + TAG_IDENTIFIER, identifier);
    PutLE16(descriptor + TAG_DESCRIPTOR_VERSION, version);
    descriptor[TAG_RESERVED] = 0;
    PutLE16(descriptor + TAG_SERIAL_NUMBER, 0);

    const uint16_t crcLength = uint16_t(length - UDF_TAG_SIZE);
    PutLE16(descriptor + TAG_DESCRIPTOR_CRC, UdfCrc(descriptor + UDF_TAG_SIZE, crcLength));
    PutLE16(descriptor + TAG_DESCRIPTOR_CRC_LENGTH, crcLength);
    PutLE32(descriptor + TAG_LOCATION, location);

    descriptor[TAG_CHECKSUM] = 0;
    uint8_t sum = 0;
    for (int i = 0; i < UDF_TAG_SIZE; ++i)
        sum = uint8_t(sum + descriptor[i]);
    descriptor[TAG_CHECKSUM] = sum;
}

void UdfSetCharspec(uint8_t* field)
{
    std::memset(field, 0, UDF_CHARSPEC_SIZE);
    field[0] = 0;  // Character Set Type: CS0
    std::memcpy(field + 1, CHARSPEC_OSTA, sizeof(CHARSPEC_OSTA) - 1);
}

void UdfSetEntityId(uint8_t* field, const char* identifier, const uint8_t* suffix)
{
    std::memset(field, 0, UDF_REGID_SIZE);
    field[REGID_FLAGS] = 0;
    const size_t n = std::min(std::strlen(identifier), size_t(REGID_IDENTIFIER_SIZE));
    std::memcpy(field + REGID_IDENTIFIER, identifier, n);
    if (suffix)
        std::memcpy(field + REGID_SUFFIX, suffix, REGID_SUFFIX_SIZE);
}

void UdfSetUdfIdSuffix(uint8_t* suffix, uint16_t revision)
{
    std::memset(suffix, 0, REGID_SUFFIX_SIZE);
    PutLE16(suffix, revision);
}

void UdfSetDomainId(uint8_t* field, uint16_t revision)
{
    // OSTA UDF 2.1.5.3: UDF Revision, then the Domain Flags.
    uint8_t suffix[REGID_SUFFIX_SIZE];
    UdfSetUdfIdSuffix(suffix, revision);
    suffix[2] = DOMAIN_FLAGS_WRITE_PROTECT;
    UdfSetEntityId(field, DOMAIN_OSTA, suffix);
}

void UdfSetImplId(uint8_t* field)
{
    std::memset(field, 0, UDF_REGID_SIZE);
    field[REGID_IDENTIFIER] = '*';
    const CString& name = g_volumeSettings.m_strUdfImplId;
    // The first bytes of the name, never half of a character.
    const size_t n = WholeCharacterPrefix(name, size_t(UDF_IMPL_NAME_MAX));
    std::memcpy(field + REGID_IDENTIFIER + 1, name.data(), n);
}

uint16_t UdfTypeAndTimeZone(int32_t zone)
{
    return uint16_t(0x1000 + (uint32_t(zone) & 0x0FFF));
}

void UdfTimestampFromTime(uint8_t* field, CTime time, int32_t zone)
{
    SYSTEMTIME local;
    if (!TimeToLocalSystemTime(time, &local) || local.wYear < UDF_TIMESTAMP_MIN_YEAR
        || local.wYear > UDF_TIMESTAMP_MAX_YEAR)
        local = StandardTimeOf(time, zone);
    UdfTimestampFromSystemTime(field, local, zone);
}

uint8_t* UdfTimestampFromSystemTime(uint8_t* field, const SYSTEMTIME& time, int32_t zone)
{
    std::memset(field, 0, UDF_TIMESTAMP_SIZE);
    PutLE16(field + TIMESTAMP_TYPE_AND_TIMEZONE, UdfTypeAndTimeZone(zone));
    PutLE16(field + TIMESTAMP_YEAR, time.wYear);
    field[TIMESTAMP_MONTH] = uint8_t(time.wMonth);
    field[TIMESTAMP_DAY] = uint8_t(time.wDay);
    field[TIMESTAMP_HOUR] = uint8_t(time.wHour);
    field[TIMESTAMP_MINUTE] = uint8_t(time.wMinute);
    field[TIMESTAMP_SECOND] = uint8_t(time.wSecond);
    return field;
}
