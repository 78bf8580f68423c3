// UTF-8 decoding, UTF-16 conversion, collation and case folding.
//
// The decoder is our own so that the replacement rule is exact: a byte that
// does not start a complete, shortest-form UTF-8 sequence of a scalar value
// is replaced on its own (one U+FFFD per byte). ICU's converters replace a
// maximal ill-formed subpart with one U+FFFD, which would give a different
// number of units.
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t LAST_BMP_CHARACTER = 0xFFFF;

// Decodes one character at text[pos]. Returns the number of bytes used and
// the character in *pChar; an invalid byte uses 1 byte and gives
// *pValid = false with *pChar = U+FFFD.
inline size_t DecodeUtf8(const unsigned char* text, size_t length, size_t pos, char32_t* pChar, bool* pValid)
{
    const unsigned char lead = text[pos];
    *pValid = true;
    if (lead < 0x80) {
        *pChar = lead;
        return 1;
    }
    size_t need;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        *pChar = REPLACEMENT_CHARACTER;
        *pValid = false;
        return 1;
    }
    if (length - pos <= need) {
        *pChar = REPLACEMENT_CHARACTER;
        *pValid = false;
        return 1;
    }
    for (size_t i = 1; i <= need; ++i) {
        const unsigned char c = text[pos + i];
        if ((c & 0xC0) != 0x80) {
            *pChar = REPLACEMENT_CHARACTER;
            *pValid = false;
            return 1;
        }
        value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *pChar = REPLACEMENT_CHARACTER;
        *pValid = false;
        return 1;
    }
    *pChar = value;
    return need + 1;
}

// Calls visit(character, valid) for every character of a UTF-8 text, in
// order; an invalid byte is one U+FFFD with valid = false. visit returns
// false to end the walk early.
template <typename Visit>
void ForEachCharacter(const CString& text, Visit visit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = p[pos];
        bool valid = true;
        if (c < 0x80)
            ++pos;
        else
            pos += DecodeUtf8(p, text.size(), pos, &c, &valid);
        if (!visit(c, valid))
            return;
    }
}

bool IsAscii(const CString& text)
{
    // Eight bytes at a time: paths are compared often while sorting, and
    // most of them are all ASCII.
    constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
    const char* p = text.data();
    size_t left = text.size();
    for (; left >= sizeof(uint64_t); p += sizeof(uint64_t), left -= sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & HIGH_BITS)
            return false;
    }
    for (; left > 0; ++p, --left)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

bool IsValidUtf8(const CString& text)
{
    if (IsAscii(text))
        return true;
    bool allValid = true;
    ForEachCharacter(text, [&](char32_t, bool valid) { return allValid = valid; });
    return allValid;
}

// Appends one character as UTF-16: a surrogate pair above U+FFFF.
inline void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c > LAST_BMP_CHARACTER) {
        const char32_t offset = c - 0x10000;
        out.push_back(char16_t(0xD800 + (offset >> 10)));    // high surrogate
        out.push_back(char16_t(0xDC00 + (offset & 0x3FF)));  // low surrogate
    } else {
        out.push_back(char16_t(c));
    }
}

const UChar* AsUChars(const std::u16string& text)
{
    static_assert(sizeof(UChar) == sizeof(char16_t));
    return reinterpret_cast<const UChar*>(text.data());
}

// ---------------------------------------------------------------------------
// Collator. One master collator per configuration (guarded by a mutex); each
// thread compares with its own clone, because an ICU collator may keep
// per-call state that is not safe to share between threads. ResetCollator
// bumps the generation, and every thread re-clones at its next use.

std::mutex g_collatorMutex;
std::unique_ptr<icu::Collator> g_pMasterCollator;
std::atomic<unsigned> g_nCollatorGeneration{1};

// The locale named by the environment, as ICU understands it: "" (root)
// when unset, "C" or "POSIX"; otherwise the name without its code set and
// modifier ("ja_JP.UTF-8" -> "ja_JP").
std::string CollationLocaleName()
{
    const char* names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
    std::string value;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    const size_t cut = value.find_first_of(".@");
    if (cut != std::string::npos)
        value.erase(cut);
    if (value == "C" || value == "POSIX")
        value.clear();
    return value;
}

std::unique_ptr<icu::Collator> CreateMasterCollator()
{
    const std::string name = CollationLocaleName();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status))
        collator.reset();
    if (collator) {
        // Case-sensitive: the third strength separates "a" from "A".
        collator->setStrength(icu::Collator::TERTIARY);
    }
    return collator;
}

struct ThreadCollator {
    unsigned nGeneration = 0;
    std::unique_ptr<icu::Collator> pCollator;  // null when ICU has none (bytes order then)
    // Accents compared from the end of the text (the French-Canadian
    // rule): the accents of a shared folder then come after the name's.
    bool bBackwardSecondary = false;
    std::u16string units;  // scratch for the conversion of a text to key
};

// This thread's collator and its state.
ThreadCollator& LocalCollator()
{
    thread_local ThreadCollator local;
    const unsigned generation = g_nCollatorGeneration.load(std::memory_order_acquire);
    if (local.nGeneration != generation) {
        std::lock_guard<std::mutex> lock(g_collatorMutex);
        if (!g_pMasterCollator)
            g_pMasterCollator = CreateMasterCollator();
        local.pCollator.reset(g_pMasterCollator ? g_pMasterCollator->clone() : nullptr);
        local.bBackwardSecondary = false;
        if (local.pCollator) {
            UErrorCode status = U_ZERO_ERROR;
            const UColAttributeValue french = local.pCollator->getAttribute(UCOL_FRENCH_COLLATION, status);
            // Unknown counts as backward: the safe answer for the callers.
            local.bBackwardSecondary = U_FAILURE(status) || french != UCOL_OFF;
        }
        local.nGeneration = generation;
    }
    return local;
}

icu::Collator* GetCollator()
{
    return LocalCollator().pCollator.get();
}

int CompareBytes(const CString& a, const CString& b)
{
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

std::u16string MultiByteToUtf16(const CString& text)
{
    std::u16string result;
    result.reserve(text.size());
    ForEachCharacter(text, [&](char32_t c, bool) {
        AppendUtf16(result, c);
        return true;
    });
    return result;
}

int CountUtf16Units(const CString& text)
{
    int count = 0;
    ForEachCharacter(text, [&](char32_t c, bool) {
        count += c > LAST_BMP_CHARACTER ? 2 : 1;
        return true;
    });
    return count;
}

namespace {

inline int DoubleByteWidthOf(char32_t c, bool valid)
{
    constexpr char32_t FIRST_HALFWIDTH_KATAKANA = 0xFF61;
    constexpr char32_t LAST_HALFWIDTH_KATAKANA = 0xFF9F;
    if (valid && (c < 0x80 || (c >= FIRST_HALFWIDTH_KATAKANA && c <= LAST_HALFWIDTH_KATAKANA)))
        return 1;
    return 2;
}

}  // namespace

int DoubleByteWidth(const CString& text)
{
    int width = 0;
    ForEachCharacter(text, [&](char32_t c, bool valid) {
        width += DoubleByteWidthOf(c, valid);
        return true;
    });
    return width;
}

size_t WholeCharacterPrefix(const CString& text, size_t maxBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = p[pos];
        bool valid = true;
        const size_t length = c < 0x80 ? 1 : DecodeUtf8(p, text.size(), pos, &c, &valid);
        if (pos + length > maxBytes)
            break;
        pos += length;
    }
    return pos;
}

bool IsOneCharacter(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    char32_t c;
    bool valid;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return DecodeUtf8(p, bytes.size(), 0, &c, &valid) == bytes.size() && valid;
}

namespace {

UCollationResult CompareConverted(icu::Collator& collator, const CString& a, const CString& b, UErrorCode& status)
{
    const std::u16string ua = MultiByteToUtf16(a);
    const std::u16string ub = MultiByteToUtf16(b);
    return collator.compare(AsUChars(ua), int32_t(ua.size()), AsUChars(ub), int32_t(ub.size()), status);
}

}  // namespace

int CollatePaths(const CString& a, const CString& b)
{
    if (a == b)
        return 0;
    if (icu::Collator* collator = GetCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        // Well-formed text goes to the collator as it is; text with invalid
        // bytes is converted first, as CollationKey converts it.
        const UCollationResult r =
            IsValidUtf8(a) && IsValidUtf8(b)
                ? collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                        icu::StringPiece(b.data(), int32_t(b.size())), status)
                : CompareConverted(*collator, a, b, status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    return CompareBytes(a, b);
}

bool NamesCollateLikeTheirPaths()
{
    return !LocalCollator().bBackwardSecondary;
}

namespace {

// "/" + name, in one of this thread's two buffers (no allocation per call).
const CString& EntryPath(const CString& name, int buffer)
{
    thread_local CString paths[2];
    CString& path = paths[buffer];
    path.assign(1, '/');
    path += name;
    return path;
}

}  // namespace

int CollateEntryNames(const CString& a, const CString& b)
{
    return CollatePaths(EntryPath(a, 0), EntryPath(b, 1));
}

void AppendCollationKey(const CString& path, std::string* pKey)
{
    // The ICU sort key (terminated by its only zero byte), then the bytes of
    // the path: keys of paths that collate equal differ in the tail exactly
    // as the bytes do.
    std::string& key = *pKey;
    const size_t start = key.size();
    ThreadCollator& local = LocalCollator();
    if (local.pCollator) {
        std::u16string& units = local.units;
        units.clear();
        ForEachCharacter(path, [&](char32_t c, bool) {
            AppendUtf16(units, c);
            return true;
        });
        const int32_t unitCount = int32_t(units.size());
        // Room for the key of most texts, so that it is made only once.
        const size_t room = 2 * units.size() + 32;
        key.resize(start + room);
        auto* out = reinterpret_cast<uint8_t*>(key.data() + start);
        int32_t length = local.pCollator->getSortKey(AsUChars(units), unitCount, out, int32_t(room));
        if (size_t(length) > room) {
            key.resize(start + size_t(length));
            out = reinterpret_cast<uint8_t*>(key.data() + start);
            length = local.pCollator->getSortKey(AsUChars(units), unitCount, out, length);
        }
        key.resize(start + size_t(std::max(length, 0)));
    }
    if (key.size() == start || key.back() != '\0')
        key.push_back('\0');
    key.append(path);
}

void AppendEntryCollationKey(const CString& name, std::string* pKey)
{
    AppendCollationKey(EntryPath(name, 0), pKey);
}

std::string CollationKey(const CString& path)
{
    std::string key;
    AppendCollationKey(path, &key);
    return key;
}

void ResetCollator()
{
    std::lock_guard<std::mutex> lock(g_collatorMutex);
    g_pMasterCollator.reset();
    g_nCollatorGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool EqualsNoCase(const CString& a, const CString& b)
{
    if (IsAscii(a) && IsAscii(b))
        return EqualsAsciiNoCase(a, b);
    if (!IsValidUtf8(a) || !IsValidUtf8(b)) {
        // Not text in the system code page: compare the bytes, ignoring only
        // the case of ASCII letters.
        return EqualsAsciiNoCase(a, b);
    }
    const icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size())));
    const icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

CString FoldCase(const CString& text)
{
    if (IsAscii(text) || !IsValidUtf8(text)) {
        // As EqualsNoCase compares these: only ASCII letters change.
        CString folded = text;
        for (char& c : folded)
            c = AsciiLower(c);
        return folded;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    CString folded;
    u.toUTF8String(folded);
    return folded;
}

CString EscapeControlCharacters(const CString& text)
{
    static const char HEX[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    CString out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char lead = p[pos];
        char32_t c = lead;
        bool valid = true;
        const size_t length = lead < 0x80 ? 1 : DecodeUtf8(p, text.size(), pos, &c, &valid);
        if (!valid || c < 0x20 || c == 0x7F) {
            if (valid && c == '\n')
                out += "\\n";
            else if (valid && c == '\r')
                out += "\\r";
            else if (valid && c == '\t')
                out += "\\t";
            else
                out += {'\\', 'x', HEX[lead >> 4], HEX[lead & 0xF]};
        } else if (c >= 0x80 && c <= 0x9F) {
            out += {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
        } else {
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}

CString FormatText(const CString& format, std::initializer_list<CString> args)
{
    CString out;
    out.reserve(format.size());
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char after = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && after == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && after == 's' && next != args.end()) {
            out += *next++;
            ++i;
        } else if (c == '%' && after >= '1' && after <= '9' && size_t(after - '1') < args.size()) {
            out += *(args.begin() + (after - '1'));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
}

CString AsciiLowerText(CString text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

CString AsciiUpperText(CString text)
{
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

bool EqualsAsciiNoCase(const CString& a, const CString& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

std::vector<CString> SplitLines(const CString& text)
{
    std::vector<CString> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == CString::npos)
            end = text.size();
        size_t stop = end;
        if (end < text.size() && stop > pos && text[stop - 1] == '\r')
            --stop;
        lines.push_back(text.substr(pos, stop - pos));
        pos = end + 1;
    }
    return lines;
}

CString Utf16ToUtf8(const std::u16string& units)
{
    CString out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
