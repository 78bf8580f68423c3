// Generated 8.3 names (the FAT short-name form) for a folder's entries.
#include "platform/short_name.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

bool IsShortNameChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    return text;
}

// Maps a part of a long name to 8.3 characters: spaces and dots dropped,
// letters upper-cased, one "_" for every other character outside the set
// (a multibyte UTF-8 character counts once, an invalid byte once).
std::string MapShortNamePart(std::string_view part)
{
    std::string out;
    size_t i = 0;
    while (i < part.size()) {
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
    std::string strBase;       // mapped, not yet cut
    std::string strExtension;  // mapped and cut to 3; empty when none
};

ShortNameParts SplitForShortName(const CString& name, bool isDirectory)
{
    ShortNameParts parts;
    size_t dot = CString::npos;
    if (!isDirectory) {
        // The extension follows the last dot, unless that dot belongs to the
        // dots the name begins with (".profile" has none).
        const size_t first = name.find_first_not_of('.');
        const size_t last = name.rfind('.');
        if (first != CString::npos && last != CString::npos && last > first)
            dot = last;
    }
    if (dot == CString::npos) {
        parts.strBase = MapShortNamePart(name);
    } else {
        parts.strBase = MapShortNamePart(std::string_view(name).substr(0, dot));
        parts.strExtension = MapShortNamePart(std::string_view(name).substr(dot + 1));
        if (parts.strExtension.size() > SHORT_EXTENSION_MAX)
            parts.strExtension.resize(SHORT_EXTENSION_MAX);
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

}  // namespace

bool IsValidShortName(const CString& name, bool isDirectory)
{
    if (name.empty() || IsDotsName(name))
        return false;
    const size_t dot = name.find('.');
    const size_t baseLength = dot == CString::npos ? name.size() : dot;
    if (baseLength < 1 || baseLength > SHORT_BASE_MAX)
        return false;
    if (dot != CString::npos) {
        const size_t extensionLength = name.size() - dot - 1;
        if (extensionLength < 1 || extensionLength > SHORT_EXTENSION_MAX)
            return false;
        if (name.find('.', dot + 1) != CString::npos)
            return false;
    }
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !IsShortNameChar(static_cast<unsigned char>(name[i])))
            return false;
    if (isDirectory && name.size() > SHORT_FOLDER_MAX)
        return false;
    return true;
}

std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory)
{
    const size_t count = names.size();
    std::vector<CString> result(count);
    std::vector<bool> generate(count, false);
    std::unordered_set<std::string> taken;
    taken.reserve(count * 2);

    // Long names that are valid 8.3 names keep them, the first of each
    // spelling (ignoring case) in the given order.
    for (size_t i = 0; i < count; ++i) {
        const bool directory = i < isDirectory.size() && isDirectory[i];
        if (IsDotsName(names[i]))
            continue;
        if (IsValidShortName(names[i], directory) && taken.insert(AsciiUpper(names[i])).second)
            continue;
        generate[i] = true;
    }

    // Every entry whose mapped base begins with the same 6 characters and
    // whose extension is the same tries the same sequence of names, so the
    // search of each goes on where the last one of its kind stopped.
    std::unordered_map<std::string, unsigned> nextNumber;
    for (size_t i = 0; i < count; ++i) {
        if (!generate[i])
            continue;
        const bool directory = i < isDirectory.size() && isDirectory[i];
        const ShortNameParts parts = SplitForShortName(names[i], directory);
        const std::string group = parts.strBase.substr(0, GENERATED_BASE_KEEP) + "." + parts.strExtension;
        unsigned& number = nextNumber.try_emplace(group, 1u).first->second;
        while (number <= SHORT_NUMBER_MAX) {
            CString candidate = ComposeShortName(parts, number++);
            if (taken.insert(candidate).second) {
                result[i] = std::move(candidate);
                break;
            }
        }
    }
    return result;
}
