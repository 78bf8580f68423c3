#include "support/reliability.h"

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/text.h"
#include "writer/image_job.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/outside_readers.h"
#include "support/run_process.h"
#include "support/system_time.h"

using namespace testsupport;

namespace reliability {

namespace {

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
    const SYSTEMTIME date = MakeSystemTime(2021, 3, 4, 0, 0, 0);
    const SYSTEMTIME time = MakeSystemTime(0, 0, 0, 5, 6, 7);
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
    std::string a = partial;
    std::string b = complete.substr(0, partial.size());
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
    std::u16string native;
    for (int i = 0; i < entry.m_ucs2Name.GetLength(); ++i)
        native += char16_t(uint32_t(units[2 * i]) << 8 | units[2 * i + 1]);  // high byte first
    out += Utf16ToUtf8(native);
    return out;
}

std::vector<readers::Expected> HierarchyEntries(const CImageBuilder& plan, readers::View view)
{
    std::vector<readers::Expected> out;
    for (size_t i = 1; i < plan.m_dirs.size(); ++i)
        out.push_back({ViewPath(plan.m_dirs[i], view), plan.m_dirs[i]->GetPath(), true, 0});
    for (const CFileEntry* f : plan.m_files)
        out.push_back({ViewPath(f, view), f->GetPath(), false, f->m_nUdfSize});
    return out;
}

std::string ReadBack(const std::string& image, const CImageBuilder& plan, int kind, const std::string& scratch,
                     bool thorough)
{
    using readers::View;
    std::string problems;
    auto add = [&problems](const std::string& p) {
        if (!p.empty())
            problems += p + (p.back() == '\n' ? "" : "\n");
    };
    const bool iso = kind != FS_UDF;
    const bool udf = kind != FS_JOLIET;
    if (iso) {
        const auto isoEntries = HierarchyEntries(plan, View::ISO);
        const auto jolietEntries = HierarchyEntries(plan, View::JOLIET);
        if (ReaderAvailable("xorriso"))
            add(readers::CheckXorriso(image, isoEntries, View::ISO, scratch));
        if (ReaderAvailable("bsdtar"))
            add(readers::CheckBsdtar(image, jolietEntries, scratch));
        if (thorough) {
            if (ReaderAvailable("xorriso"))
                add(readers::CheckXorriso(image, jolietEntries, View::JOLIET, scratch));
            if (ReaderAvailable("7zz"))
                add(readers::Check7zz(image, jolietEntries, View::JOLIET, scratch, udf));
            if (ReaderAvailable("pycdlib")) {
                add(readers::CheckPycdlib(image, isoEntries, View::ISO, scratch));
                add(readers::CheckPycdlib(image, jolietEntries, View::JOLIET, scratch));
            }
        }
    }
    if (udf) {
        const auto udfEntries = HierarchyEntries(plan, View::UDF);
        if (ReaderAvailable("7zz"))
            add(readers::Check7zz(image, udfEntries, View::UDF, scratch, iso));
        if (!iso && ReaderAvailable("udfinfo"))
            add(readers::CheckUdfinfo(image, udfEntries, plan.m_nTotalSectors));
        if (thorough && iso && ReaderAvailable("pycdlib"))
            add(readers::CheckPycdlib(image, udfEntries, View::UDF, scratch));
    }
    return problems;
}

std::string BuildAndReadBack(const std::string& source, int kind, const std::string& image,
                             const std::string& scratch, bool thorough)
{
    g_messageList.TakeAll();
    CImageJob job(nullptr);
    const BOOL ok = job.Run(source, image, kind);
    const std::string messages = g_messageList.TakeAll();
    if (!ok)
        return messages.empty() ? std::string("run failed without a message") : "refused: " + messages;
    if (!messages.empty())
        return "run succeeded with messages: " + messages;
    CImageBuilder plan;
    plan.SetExcludedFile(image);
    if (!plan.Plan(source, kind))
        return "second plan failed: " + g_messageList.TakeAll();
    if (FileSize(image) != plan.GetImageBytes())
        return "image of " + std::to_string(FileSize(image)) + " bytes, planned " +
               std::to_string(plan.GetImageBytes());
    return ReadBack(image, plan, kind, scratch, thorough);
}

std::vector<std::string> WithTimeLimit(unsigned seconds, const std::vector<std::string>& argv)
{
    std::vector<std::string> out = {"timeout", "-k", "10", std::to_string(seconds)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> ZorvaneCommand(const std::vector<std::string>& args)
{
    // In Japanese, as the tests compare (RunZorvane's default).
    std::vector<std::string> argv = {"env", testsupport::JAPANESE_MESSAGES, ZorvaneBinary(), "--label", "RELIABLE",
                                     "--date", "2021-03-04", "--time", "05:06:07"};
    argv.insert(argv.end(), args.begin(), args.end());
    return WithTimeLimit(600, argv);
}

}  // namespace reliability
