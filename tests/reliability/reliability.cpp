/*
 * Gives in-process plans and command-line runs the same label, date and time, so that their images
 * can be compared byte for byte. The remaining helpers turn a plan into the paths and sizes a
 * reader should find, and check an image cut short against the complete one. ApplyFixedSettings
 * changes the global g_volumeSettings, so it has to run before a plan that relies on those values.
 */
#include "reliability/reliability.h"

#include "core/volume_settings.h"
#include "support/byte_compare.h"
#include "support/reference_image.h"
#include "support/run_process.h"

using namespace testsupport;

namespace reliability {

namespace {

// Three bytes carry 16 bits, enough for one UCS-2 unit: 0x65E5 becomes E6 97 A5.
std::string Utf8Of(uint32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Climbs from the entry to the root, putting each name in front. The root has no parent and adds
// no name, so it comes out as "/".
std::string ViewPath(const CFileEntry* e, readers::View view)
{
    std::string path;
    for (; e != nullptr && e->m_pParent != nullptr; e = e->m_pParent)
        path = "/" + (view == readers::View::ISO ? e->m_strShortName : StoredName(*e)) + path;
    return path.empty() ? "/" : path;
}

}  // namespace

void ApplyFixedSettings()
{
    // No INI file and no exclusion list: every setting at its default.
    g_volumeSettings.LoadProfile("/nonexistent/zorvane-reliability.INI");
    g_volumeSettings.LoadExcludeList("/nonexistent/except.txt");
    // Must stay equal to the label, date and time in ZorvaneCommand.
    SYSTEMTIME date{};
    date.wYear = 2021;
    date.wMonth = 3;
    date.wDay = 4;
    SYSTEMTIME time{};
    time.wHour = 5;
    time.wMinute = 6;
    time.wSecond = 7;
    g_volumeSettings.ApplyLabelAndDate("RELIABLE", &date, &time);
}

std::string CheckWholeSectorPrefix(const CImageBuilder& plan, const std::string& partial,
                                   const std::string& complete)
{
    if (partial.size() % SECTOR_SIZE != 0)
        return "image of " + std::to_string(partial.size()) + " bytes ends inside sector " +
               std::to_string(partial.size() / SECTOR_SIZE);
    if (partial.size() > complete.size())
        return "image of " + std::to_string(partial.size()) + " bytes is longer than the complete one (" +
               std::to_string(complete.size()) + ")";
    // The length check above makes both copies equally long, so one index serves both.
    std::string a = partial;
    std::string b = complete.substr(0, partial.size());
    // Bytes that vary with the time of the build are zeroed on both sides. The ranges come from
    // the whole plan and may lie beyond the cut, hence the bound on i.
    for (const ByteRange& r : TimeDependentRanges(plan)) {
        for (uint64_t i = r.offset; i < r.offset + r.length && i < a.size(); ++i)
            a[size_t(i)] = b[size_t(i)] = 0;
    }
    return DescribeFirstDifference(b, a);
}

std::string StoredName(const CFileEntry& entry)
{
    std::string out;
    const uint8_t* units = entry.m_ucs2Name.GetBuffer();
    // Each unit is two bytes, high byte first.
    for (int i = 0; i < entry.m_ucs2Name.GetLength(); ++i)
        out += Utf8Of(uint32_t(units[2 * i]) << 8 | units[2 * i + 1]);
    return out;
}

std::vector<readers::Expected> HierarchyEntries(const CImageBuilder& plan, readers::View view)
{
    std::vector<readers::Expected> out;
    // Starts at 1 because entry 0 is the root.
    for (size_t i = 1; i < plan.m_dirs.size(); ++i)
        out.push_back({ViewPath(plan.m_dirs[i], view), plan.m_dirs[i]->m_strPath, true, 0});
    for (const CFileEntry* f : plan.m_files)
        out.push_back({ViewPath(f, view), f->m_strPath, false, f->m_nUdfSize});
    return out;
}

std::vector<std::string> WithTimeLimit(unsigned seconds, const std::vector<std::string>& argv)
{
    // After the limit timeout sends TERM, and KILL 10 seconds later, so a hung run ends as a
    // failure.
    std::vector<std::string> out = {"timeout", "-k", "10", std::to_string(seconds)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> ZorvaneCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {ZorvaneBinary(), "--label", "RELIABLE", "--date", "2021-03-04",
                                     "--time", "05:06:07"};
    argv.insert(argv.end(), args.begin(), args.end());
    return WithTimeLimit(600, argv);
}

const char* KindName(int kind)
{
    switch (kind) {
    case FS_JOLIET:
        return "joliet";
    case FS_UDF_BRIDGE:
        return "bridge";
    default:
        return "udf";
    }
}

}  // namespace reliability
