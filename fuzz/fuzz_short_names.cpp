// 8.3 name generation on arbitrary folders: input lines are long names, the
// first byte of each line chooses folder (odd) or file (even).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "platform/short_name.h"
#include "platform/text.h"

namespace {

CString Upper(const CString& s)
{
    CString r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<CString> names;
    std::vector<bool> dirs;
    std::set<CString> seen;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            if (i > start + 1) {
                CString name(reinterpret_cast<const char*>(data) + start + 1, i - start - 1);
                if (name.find('/') == CString::npos && name.find('\0') == CString::npos &&
                    name != "." && name != ".." && seen.insert(name).second) {
                    names.push_back(name);
                    dirs.push_back(data[start] & 1);
                }
            }
            start = i + 1;
        }
    }
    if (names.size() > 2000)
        return 0;

    const std::vector<CString> alternates = GenerateAlternateNames(names, dirs);
    if (alternates.size() != names.size())
        abort();
    std::set<CString> isoNames;
    for (size_t i = 0; i < names.size(); ++i) {
        const CString& iso = alternates[i].empty() ? names[i] : alternates[i];
        if (alternates[i].empty() && !IsValidShortName(names[i], dirs[i]))
            abort();
        if (iso.size() > (dirs[i] ? 8u : 12u) || iso.empty())
            abort();
        if (!isoNames.insert(Upper(iso)).second)
            abort();  // two ISO names of one folder equal ignoring case
    }
    if (GenerateAlternateNames(names, dirs) != alternates)
        abort();  // not deterministic
    return 0;
}
