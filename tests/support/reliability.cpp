/*
 * Builds an image through CImageJob, plans the same tree again and lets outside readers check the
 * image against that second plan. BuildAndReadBack goes from the job's outcome and messages to the
 * planned size and then to ReadBack, which turns the plan into expected entries and picks the
 * readers. Results are strings, with "" for success. Settings and messages live in global objects,
 * so ApplyFixedSettings has to run before a build that should carry the fixed label and date.
 */
#include "support/reliability.h"

#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/text.h"
#include "writer/image_job.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/reference_image.h"
#include "support/oracles.h"
#include "support/run_process.h"
#include "support/system_time.h"

using namespace testsupport;

namespace reliability {

namespace {

// Climbs from the entry to the root and puts each name in front: "/c", then "/b/c", then "/a/b/c".
// The root has no parent and adds no name, so the root itself gives "/".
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
    // Date and time travel in separate structures, each with the other half zero. Together they
    // give 2021-03-04 05:06:07, the values ZorvaneCommand passes as options.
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
    // The complete image is cut to the same length so that its missing tail does not count as a
    // difference. The check above guarantees equal sizes, which is why one bound serves both
    // strings in the loop below.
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
    // GetLength counts 16-bit units, not bytes, hence the doubled index: the bytes 0x30 0x42
    // become the unit 0x3042.
    for (int i = 0; i < entry.m_ucs2Name.GetLength(); ++i)
        native += char16_t(uint32_t(units[2 * i]) << 8 | units[2 * i + 1]);  // high byte first
    out += Utf16ToUtf8(native);
    return out;
}

std::vector<readers::Expected> HierarchyEntries(const CImageBuilder& plan, readers::View view)
{
    std::vector<readers::Expected> out;
    // Starts at 1 to leave out the root folder, which is no entry of its own hierarchy.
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
    readers::ImageToRead read;
    read.image = image;
    read.kind = kind;
    read.scratch = scratch;
    read.totalSectors = plan.m_nTotalSectors;
    if (read.HasIso()) {
        read.iso = HierarchyEntries(plan, View::ISO);
        read.joliet = HierarchyEntries(plan, View::JOLIET);
    }
    if (read.HasUdf())
        read.udf = HierarchyEntries(plan, View::UDF);
    // ISO 9660 by xorriso, Joliet by bsdtar, UDF by 7-Zip and (UDF alone)
    // udfinfo; thorough: every user-space reader on every view.
    std::vector<readers::Read> reads;
    if (thorough) {
        for (const readers::Read& r : readers::AllReads(read, readers::USER_SPACE_READERS))
            if (r.tool != "isoinfo" && (r.tool != "udfinfo" || !read.HasIso()))
                reads.push_back(r);
    } else {
        if (read.HasIso())
            reads.insert(reads.end(), {{"xorriso", View::ISO}, {"bsdtar", View::JOLIET}});
        if (read.HasUdf())
            reads.push_back({"7zz", View::UDF});
        if (read.HasUdf() && !read.HasIso())
            reads.push_back({"udfinfo", View::UDF});
    }
    return readers::ReadBack(read, reads);
}

std::string BuildAndReadBack(const std::string& source, int kind, const std::string& image,
                             const std::string& scratch, bool thorough)
{
    // Empties the shared list first, so that messages left by an earlier run are not blamed on
    // this one.
    g_messageList.TakeAll();
    CImageJob job(nullptr);
    const JobOutcome outcome = job.Run(source, image, kind);
    const std::string messages = g_messageList.TakeAll();
    if (outcome == JobOutcome::STOPPED)
        return "run stopped: " + messages;
    if (outcome == JobOutcome::FAILED)
        return messages.empty() ? std::string("run failed without a message") : "refused: " + messages;
    // A successful run has to be silent: even a mere warning makes the result non-empty.
    if (!messages.empty())
        return "run succeeded with messages: " + messages;
    CImageBuilder plan;
    // The image exists by now. If it lies inside the source tree, the second plan must not take it
    // in as one more file.
    plan.SetExcludedFile(image);
    if (!plan.Plan(source, kind))
        return "second plan failed: " + g_messageList.TakeAll();
    // Compared before the readers start, since a reader need not notice missing or extra sectors
    // at the end.
    if (FileSize(image) != plan.GetImageBytes())
        return "image of " + std::to_string(FileSize(image)) + " bytes, planned " +
               std::to_string(plan.GetImageBytes());
    return ReadBack(image, plan, kind, scratch, thorough);
}

std::vector<std::string> WithTimeLimit(unsigned seconds, const std::vector<std::string>& argv)
{
    // Sends TERM after the given seconds and KILL ten seconds later if the command is still there,
    // so a limit of 600 ends after 610 at the latest.
    std::vector<std::string> out = {"timeout", "-k", "10", std::to_string(seconds)};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> ZorvaneCommand(const std::vector<std::string>& args)
{
    // In Japanese, as the tests compare (RunZorvane's default).
    std::vector<std::string> argv = {"env", testsupport::JAPANESE_MESSAGES, ZorvaneBinary(), "--label", "RELIABLE",
                                     "--date", "2021-03-04", "--time", "05:06:07"};
    // The caller's arguments follow the fixed options. env replaces itself with the program, so
    // the signals from timeout reach the program directly.
    argv.insert(argv.end(), args.begin(), args.end());
    return WithTimeLimit(600, argv);
}

}  // namespace reliability
