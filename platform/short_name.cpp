// Generated 8.3 names (the FAT short-name form) for a folder's entries.
#include "platform/short_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {


// 8.3 name limits (the FAT short-name form).
constexpr size_t SHORT_BASE_MAX = 8;
constexpr size_t SHORT_EXTENSION_MAX = 3;
constexpr size_t SHORT_FOLDER_MAX = 8;
// Characters that the base of a generated name keeps before its "~N".
constexpr size_t GENERATED_BASE_KEEP = 6;
constexpr char SHORT_REPLACEMENT = '_';
constexpr char SHORT_TAIL_MARK = '~';

// The characters an 8.3 name may hold besides its dot.
struct ShortNameCharTable {
    bool allowed[256] = {};
    constexpr ShortNameCharTable()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            allowed[c] = allowed[c - 'A' + 'a'] = true;
        for (int c = '0'; c <= '9'; ++c)
            allowed[c] = true;
        for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
            allowed[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr ShortNameCharTable SHORT_NAME_CHARS;

bool IsShortNameChar(unsigned char c)
{
    return SHORT_NAME_CHARS.allowed[c];
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
}

// An 8.3 name (at most 12 bytes, never empty, no zero byte) packed into 16
// zero-padded bytes: a fixed-size key for the tables below.
struct PackedName {
    uint64_t nLow = 0;
    uint64_t nHigh = 0;
    bool operator==(const PackedName&) const = default;
    bool IsEmpty() const { return nLow == 0 && nHigh == 0; }
};
constexpr size_t PACKED_NAME_MAX = 2 * sizeof(uint64_t);

PackedName Pack(std::string_view text)
{
    char bytes[PACKED_NAME_MAX] = {};
    std::memcpy(bytes, text.data(), std::min(text.size(), PACKED_NAME_MAX));
    PackedName packed;
    std::memcpy(&packed.nLow, bytes, sizeof packed.nLow);
    std::memcpy(&packed.nHigh, bytes + sizeof packed.nLow, sizeof packed.nHigh);
    return packed;
}

// Open-addressed tables of packed names, sized for the entries of one
// folder (they never need to grow).
size_t TableCapacity(size_t entries)
{
    size_t capacity = 16;
    while (capacity < 2 * entries)
        capacity *= 2;
    return capacity;
}

size_t FirstSlot(const PackedName& name, size_t mask)
{
    // Both halves mixed into every bit (the finalizer of MurmurHash3): the
    // names of one folder often differ only in a few bytes.
    uint64_t hash = name.nLow ^ (name.nHigh * 0x9E3779B97F4A7C15u);
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53u;
    hash ^= hash >> 33;
    return size_t(hash) & mask;
}

// The names taken in a folder.
class CPackedNameSet {
public:
    explicit CPackedNameSet(size_t entries) : m_slots(TableCapacity(entries)), m_nMask(m_slots.size() - 1) {}
    // Adds name; false when it is there already.
    bool Insert(const PackedName& name)
    {
        for (size_t i = FirstSlot(name, m_nMask);; i = (i + 1) & m_nMask) {
            if (m_slots[i] == name)
                return false;
            if (m_slots[i].IsEmpty()) {
                m_slots[i] = name;
                return true;
            }
        }
    }

private:
    std::vector<PackedName> m_slots;
    size_t m_nMask;
};

// A number for each packed name.
class CPackedNameNumbers {
public:
    explicit CPackedNameNumbers(size_t entries) : m_slots(TableCapacity(entries)), m_nMask(m_slots.size() - 1) {}
    // The number of name, initial when it has none yet.
    unsigned& Find(const PackedName& name, unsigned initial)
    {
        for (size_t i = FirstSlot(name, m_nMask);; i = (i + 1) & m_nMask) {
            Slot& slot = m_slots[i];
            if (slot.name == name)
                return slot.nNumber;
            if (slot.name.IsEmpty()) {
                slot.name = name;
                slot.nNumber = initial;
                return slot.nNumber;
            }
        }
    }

private:
    struct Slot {
        PackedName name;
        unsigned nNumber = 0;
    };
    std::vector<Slot> m_slots;
    size_t m_nMask;
};

// Maps a part of a long name to 8.3 characters, keeping at most limit of
// them: spaces and dots dropped, letters upper-cased, one "_" for every
// other character outside the set (a multibyte UTF-8 character counts
// once, an invalid byte once).
std::string MapShortNamePart(std::string_view part, size_t limit)
{
    std::string out;
    size_t i = 0;
    while (i < part.size() && out.size() < limit) {
        const unsigned char c = static_cast<unsigned char>(part[i]);
        if (c < 0x80) {
            ++i;
            if (c == ' ' || c == '.')
                continue;
            if (c >= 'a' && c <= 'z')
                out.push_back(char(c - ('a' - 'A')));
            else if (IsShortNameChar(c))
                out.push_back(char(c));
            else
                out.push_back(SHORT_REPLACEMENT);
            continue;
        }
        // One character of UTF-8 (or one stray byte): let the converter say
        // how many bytes it spans.
        size_t length = 1;
        if (c >= 0xC2 && c <= 0xF4) {
            const size_t need = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            if (i + need <= part.size() && IsOneCharacter(part.substr(i, need)))
                length = need;
        }
        i += length;
        out.push_back(SHORT_REPLACEMENT);
    }
    return out;
}

struct ShortNameParts {
    std::string strBase;       // mapped, cut to what a generated name keeps
    std::string strExtension;  // mapped and cut to 3; empty when none
};

ShortNameParts SplitForShortName(std::string_view name, bool isDirectory)
{
    ShortNameParts parts;
    size_t dot = std::string_view::npos;
    if (!isDirectory) {
        // The extension follows the last dot, unless that dot belongs to the
        // dots the name begins with (".profile" has none).
        const size_t first = name.find_first_not_of('.');
        const size_t last = name.rfind('.');
        if (first != std::string_view::npos && last != std::string_view::npos && last > first)
            dot = last;
    }
    if (dot == std::string_view::npos) {
        parts.strBase = MapShortNamePart(name, GENERATED_BASE_KEEP);
    } else {
        parts.strBase = MapShortNamePart(name.substr(0, dot), GENERATED_BASE_KEEP);
        parts.strExtension = MapShortNamePart(name.substr(dot + 1), SHORT_EXTENSION_MAX);
    }
    return parts;
}

CString ComposeShortName(const ShortNameParts& parts, unsigned number)
{
    const std::string tail = SHORT_TAIL_MARK + std::to_string(number);
    std::string name = parts.strBase.substr(0, SHORT_BASE_MAX - tail.size()) + tail;
    if (!parts.strExtension.empty())
        name += "." + parts.strExtension;
    return name;
}

// The largest N whose "~N" still fits the base.
constexpr unsigned SHORT_NUMBER_MAX = 9999999;

bool IsValidShortNameView(std::string_view name, bool isDirectory)
{
    if (name.empty() || IsDotsName(name))
        return false;
    const size_t dot = name.find('.');
    const size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
    if (baseLength < 1 || baseLength > SHORT_BASE_MAX)
        return false;
    if (dot != std::string_view::npos) {
        const size_t extensionLength = name.size() - dot - 1;
        if (extensionLength < 1 || extensionLength > SHORT_EXTENSION_MAX)
            return false;
        if (name.find('.', dot + 1) != std::string_view::npos)
            return false;
    }
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !IsShortNameChar(static_cast<unsigned char>(name[i])))
            return false;
    if (isDirectory && name.size() > SHORT_FOLDER_MAX)
        return false;
    return true;
}

}  // namespace

bool IsValidShortName(const CString& name, bool isDirectory)
{
    return IsValidShortNameView(name, isDirectory);
}

std::vector<CString> GenerateAlternateNamesFromViews(const std::vector<std::string_view>& names,
                                                     const std::vector<bool>& isDirectory)
{
    const size_t count = names.size();
    std::vector<CString> result(count);
    std::vector<bool> generate(count, false);
    size_t generated = 0;
    // The names taken, upper-cased (every 8.3 name fits a packed one).
    CPackedNameSet taken(count);

    // Long names that are valid 8.3 names keep them, the first of each
    // spelling (ignoring case) in the given order.
    for (size_t i = 0; i < count; ++i) {
        const bool directory = i < isDirectory.size() && isDirectory[i];
        const std::string_view name = names[i];
        if (IsDotsName(name))
            continue;
        if (IsValidShortNameView(name, directory)) {
            char upper[PACKED_NAME_MAX];
            for (size_t k = 0; k < name.size(); ++k)
                upper[k] = UpperAscii(name[k]);
            if (taken.Insert(Pack(std::string_view(upper, name.size()))))
                continue;
        }
        generate[i] = true;
        ++generated;
    }
    if (generated == 0)
        return result;

    // Every entry whose mapped base begins with the same 6 characters and
    // whose extension is the same tries the same sequence of names, so the
    // search of each goes on where the last one of its kind stopped.
    CPackedNameNumbers nextNumber(generated);
    for (size_t i = 0; i < count; ++i) {
        if (!generate[i])
            continue;
        const bool directory = i < isDirectory.size() && isDirectory[i];
        const ShortNameParts parts = SplitForShortName(names[i], directory);
        const std::string group = parts.strBase + "." + parts.strExtension;
        unsigned& number = nextNumber.Find(Pack(group), 1u);
        while (number <= SHORT_NUMBER_MAX) {
            CString candidate = ComposeShortName(parts, number++);
            if (taken.Insert(Pack(candidate))) {
                result[i] = std::move(candidate);
                break;
            }
        }
    }
    return result;
}

std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory)
{
    return GenerateAlternateNamesFromViews(std::vector<std::string_view>(names.begin(), names.end()), isDirectory);
}
