// The command line face of the program:
//
//   zorvane [options] SOURCE IMAGE     builds an image (IMAGE - : stdout)
//   zorvane --size [options] SOURCE    prints the size the image will have
//   zorvane --map [options] SOURCE     prints the planned sector map
//   zorvane --verify IMAGE [SOURCE]    checks an image (app/cli/verify_command.h)
//   zorvane --list [-v] IMAGE          lists an image's entries
//
// Each mode is one function of the parsed options (ModeOf; the options are
// read in app/cli/options.h). A build takes the same choices as the main
// dialog (label, creation date and time, kind), applies them the same way,
// and runs the same image job with a terminal progress observer
// (app/cli/terminal_progress.h). Unlike the dialog it writes the image
// exactly where it is named. Standard output carries only the image, the
// size or the map; everything for the user goes to standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/options.h"
#include "app/cli/terminal_messages.h"
#include "app/cli/terminal_progress.h"
#include "app/cli/verify_command.h"
#include "app/entry_points.h"
#include "app/shared/image_choices.h"
#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "layout/extent_kinds.h"
#include "platform/check.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/hooks.h"
#include "platform/module.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "writer/image_job.h"

namespace {

// --- The sector map -------------------------------------------------------

void PrintMap(const CImageBuilder& image, FILE* out)
{
    std::fprintf(out, "%-17s %s\n", "Sectors", "Content");
    for (const SectorExtent& extent : image.m_sectorMap) {
        CString range = std::to_string(extent.nFirst);
        if (extent.nCount > 1)
            range += "-" + std::to_string(uint64_t(extent.nFirst) + extent.nCount - 1);
        const CString what = EscapeControlCharacters(DescribeExtent(image, extent));
        std::fprintf(out, "%-17s %s\n", range.c_str(), what.c_str());
    }
    std::fprintf(out, "%s sectors, %s bytes\n", FormatWithSeparators(image.m_nTotalSectors).c_str(),
                 FormatWithSeparators(image.GetImageBytes()).c_str());
}

// --- Command line ---------------------------------------------------------

// Prints a text for the user on standard error, on one line after the
// program's name.
void PrintPrefixed(const CString& text)
{
    PrintMessageLine(MessageLine(CString(), text));
}

void InstallHooks()
{
    SetMessageBoxHandler([](const CString& text, const CString&, int, int buttons) {
        PrintPrefixed(text);
        return buttons == MB_BUTTONS_YESNO ? int(IDYES) : int(IDOK);
    });
    SetBeepHandler([] {});
}

// The volume settings of the INI file (the configuration folder's, or the
// one given with --config), the exclusion list, then what the options give
// for this run.
void LoadSettings(const CommandOptions& opt)
{
    const CString ini = opt.strConfig.empty() ? GetIniPath() : opt.strConfig;
    if (!ini.empty())
        g_volumeSettings.LoadProfile(ini);
    g_volumeSettings.LoadExcludeList();
    g_volumeSettings.SetExcludePatterns(opt.excludes);
    for (const auto& edit : opt.volumeEdits)
        edit(g_volumeSettings);
}

// Names every entry the scan left out on a line of its own.
void PrintLeftOut(const std::vector<LeftOutEntry>& leftOut)
{
    for (const LeftOutEntry& entry : leftOut)
        PrintPrefixed(LeftOutLine(LeftOutEntry{EscapeControlCharacters(entry.strPath), entry.nReason}));
}

// Names every entry whose Joliet name was shortened, a line each.
void PrintShortenedNames(const std::vector<std::pair<CString, CString>>& names)
{
    for (const auto& [path, joliet] : names)
        PrintPrefixed(FormatText(LoadText(IDS_JOLIET_NAME_SHORTENED),
                                 {EscapeControlCharacters(path), EscapeControlCharacters(joliet)}));
}

bool PrintMessages()
{
    return PrintCollectedMessages();
}

// The terminal's progress, and --media: a plan larger than the disc fails
// the build before the image file is created.
class CMediaCheckedProgress : public CTerminalProgress {
public:
    CMediaCheckedProgress(bool bShow, const MediaCapacity* pMedia) : CTerminalProgress(bShow), m_pMedia(pMedia) {}
    BOOL AcceptsPlan(const CImageBuilder& image) override
    {
        return m_pMedia == nullptr || CheckFitsMedia(image.m_nTotalSectors, *m_pMedia);
    }

private:
    const MediaCapacity* m_pMedia;
};

// An exit status when the run ends before its mode has done its work;
// nothing when it goes on.
using EarlyEnd = std::optional<int>;

// The INI file that --config names must be there and readable: else the
// run ends with a message naming it, as bad usage (2) when it does not
// exist or is a folder, as a failure (1) when it cannot be read.
EarlyEnd CheckConfigFile(const CString& path)
{
    int err = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
    } else {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = EISDIR;
        ::close(fd);
    }
    if (err == 0)
        return std::nullopt;
    g_messageList.AddFileError(IDS_CONFIG_READ_FAILED, CFileException(FileCauseFromErrno(err), path, err));
    PrintMessages();
    return err == ENOENT || err == ENOTDIR || err == EISDIR ? EXIT_USAGE : EXIT_FAILED;
}

// The INI file given with --config checked, then the settings loaded.
EarlyEnd ReadSettings(const CommandOptions& opt)
{
    if (!opt.strConfig.empty())
        if (const EarlyEnd end = CheckConfigFile(opt.strConfig))
            return end;
    LoadSettings(opt);
    return std::nullopt;
}

// The image is written where it is named: no extension is added and no
// folder created. A missing folder is named; a folder in the image's place
// is refused as the image file would be.
bool CheckImagePath(const CString& image)
{
    struct stat st;
    if (::stat(image.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        g_messageList.AddFormat(IDS_IMAGE_IS_A_FOLDER, image);
        return false;
    }
    CString folder = FolderPartOf(image);
    if (folder.size() > 1)
        folder.pop_back();
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        g_messageList.AddFormat(IDS_FOLDER_NOT_FOUND, folder);
        return false;
    }
    return true;
}


// --- What a build, --size, --print-size and --map share -----------------

// The sources of an image and how it is to be made.
struct PlanInputs {
    std::vector<SourceGraft> sources;
    // A build's IMAGE; for the others the file left out of the scan, if any.
    CString image;
    bool bToStdout = false;  // IMAGE "-"
    // One folder for the root is the tree of one folder, as the window
    // makes it; anything else is put together from its sources.
    bool bOneFolder = false;
    ImageOptions options;
};

// The operands, the INI file and the options of the run.
EarlyEnd GatherInputs(const CommandOptions& opt, PlanInputs* in)
{
    if (!SplitSourcesAndImage(opt, &in->sources, &in->image))
        return EXIT_USAGE;
    if (const EarlyEnd end = ReadSettings(opt))
        return end;
    in->bOneFolder = in->sources.size() == 1 && in->sources[0].strImagePath.empty();
    in->bToStdout = in->image == "-";
    if (in->bToStdout && opt.bVerifyAfter)
        return UsageError("--verify-after reads the image back: it needs an IMAGE file, not -");
    in->options.bStrict = opt.bStrict;
    in->options.bJolietLong = opt.bJolietLong;
    in->options.bJolietTruncate = opt.bJolietTruncate;
    return std::nullopt;
}

// Label, date and time default to what the dialog takes from the folder:
// the first source that is a folder (else the first source). Then the
// options' own, and the label's length.
EarlyEnd ApplyVolumeDefaults(const CommandOptions& opt, PlanInputs* in)
{
    SYSTEMTIME date{};
    SYSTEMTIME time{};
    CString label;
    bool bLabelFromFolder = false;
    bool bLabelSet = false;
    for (size_t i = 0; i < in->sources.size() && !bLabelFromFolder; ++i) {
        CFileFindEx find;
        if (!find.FindFile(in->sources[i].strSource) || !find.FindNextFile())
            continue;
        const bool bFolder = find.IsDirectory() != FALSE;
        if (i == 0 && !bFolder)
            in->bOneFolder = false;
        if (!bFolder && bLabelSet)
            continue;
        label = LabelFromName(find.GetFileName());
        SYSTEMTIME created{};
        if (!TimeToLocalSystemTime(SourceDateEpochOr(bFolder ? find.GetCreationTime() : find.GetLastWriteTime()),
                                   &created))
            TimeToLocalSystemTime(CTime::GetCurrentTime(), &created);
        SplitDateAndTime(created, &date, &time);
        bLabelSet = true;
        bLabelFromFolder = bFolder;
    }
    if (opt.bLabel)
        label = opt.strLabel;
    if (CountUtf16Units(label) > VOLUME_LABEL_MAX_CHARS) {
        return UsageError("--label: " + FormatText(LoadText(IDS_PARSE_STRING_SIZE),
                                                   {std::to_string(VOLUME_LABEL_MAX_CHARS)}));
    }
    if (opt.bDate)
        CopyDatePart(&date, opt.date);
    if (opt.bTime)
        CopyTimePart(&time, opt.time);
    g_volumeSettings.ApplyLabelAndDate(label, &date, &time);
    return std::nullopt;
}

// --- --size, --print-size, --map -----------------------------------------

using PlanReport = void (*)(const CImageBuilder& image, FILE* out);

void PrintSizeAndDiscs(const CImageBuilder& image, FILE* out)
{
    std::fprintf(out, "%s\n", ImageSizeText(image).c_str());
    for (const CString& line : MediaFitLines(image.m_nTotalSectors))
        std::fprintf(out, "  %s\n", line.c_str());
}

void PrintSectorCount(const CImageBuilder& image, FILE* out)
{
    std::fprintf(out, "%u\n", unsigned(image.m_nTotalSectors));
}

// Plans the image as a build would, refusing what a build refuses, and
// prints what report makes of the plan on standard output.
int RunPlanned(const CommandOptions& opt, PlanReport report)
{
    PlanInputs in;
    if (const EarlyEnd end = GatherInputs(opt, &in))
        return *end;
    if (const EarlyEnd end = ApplyVolumeDefaults(opt, &in))
        return *end;
    CImageBuilder builder;
    if (!in.image.empty() && !in.bToStdout)
        builder.SetExcludedFile(in.image);
    builder.SetOptions(in.options);
    if (!in.bOneFolder)
        builder.SetSources(in.sources);
    // The names a build would refuse fail the size and the map as well.
    const CStepOutcome planned = builder.PlanAndCheck(in.sources[0].strSource, opt.nKind);
    PrintLeftOut(builder.GetLeftOut());
    PrintShortenedNames(ShortenedJolietNames(builder));
    if (!planned) {
        PrintPrefixed(LoadText(IDS_SIZE_FAILED));
        PrintMessages();
        return EXIT_FAILED;
    }
    if (opt.pMedia != nullptr && !CheckFitsMedia(builder.m_nTotalSectors, *opt.pMedia)) {
        PrintMessages();
        return EXIT_FAILED;
    }
    report(builder, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_DONE : EXIT_FAILED;
}

int RunSize(const CommandOptions& opt)
{
    return RunPlanned(opt, PrintSizeAndDiscs);
}

int RunPrintSize(const CommandOptions& opt)
{
    return RunPlanned(opt, PrintSectorCount);
}

int RunMap(const CommandOptions& opt)
{
    return RunPlanned(opt, PrintMap);
}

// --- The build -------------------------------------------------------------

// The build's own refusals of its IMAGE, before the folder is read.
EarlyEnd CheckBuildOutput(const CommandOptions& opt, const PlanInputs& in)
{
    if (opt.bImplantMd5 && (opt.nKind == FS_UDF || opt.nKind == FS_UDF250))
        return UsageError(LoadText(IDS_MD5_NEEDS_ISO));
    if (opt.bImplantMd5 && in.bToStdout) {
        const CString text = LoadText(IDS_MD5_NEEDS_FILE);  // "%s\n...": the path, then the text
        return UsageError("-: " + text.substr(text.find('\n') + 1));
    }
    // A binary image is never written to a terminal.
    if (in.bToStdout && isatty(STDOUT_FILENO) != 0)
        return UsageError(LoadText(IDS_OUTPUT_IS_TERMINAL));
    return std::nullopt;
}

// What the job leaves for the closing lines: what the scan left out, the
// Joliet names it shortened (said once, before a read-back or at the end),
// and where a run that did not complete left the image's name.
class CBuildNotes {
public:
    explicit CBuildNotes(bool bQuiet) : m_bQuiet(bQuiet) {}

    void Take(CImageJob& job, const CString& image)
    {
        m_leftOut = std::move(job.m_leftOut);
        m_shortened = std::move(job.m_shortenedNames);
        m_outputNote = job.OutputNoteText(image);
    }
    void PrintOnce()
    {
        if (m_bPrinted)
            return;
        m_bPrinted = true;
        PrintLeftOut(m_leftOut);
        if (!m_bQuiet)
            PrintShortenedNames(m_shortened);
    }
    const std::vector<LeftOutEntry>& LeftOut() const { return m_leftOut; }
    const CString& OutputNote() const { return m_outputNote; }

private:
    bool m_bQuiet;
    bool m_bPrinted = false;
    std::vector<LeftOutEntry> m_leftOut;
    std::vector<std::pair<CString, CString>> m_shortened;
    CString m_outputNote;
};

// Runs the image job with the terminal's progress, then --verify-after.
JobOutcome BuildImage(const CommandOptions& opt, const PlanInputs& in, CBuildNotes* notes)
{
    JobOutcome outcome;
    CInterruptStop interruptStop;
    CMediaCheckedProgress progress(!opt.bQuiet && isatty(STDERR_FILENO) != 0, opt.pMedia);
    {
        CImageJob job(&progress);
        if (in.bToStdout)
            job.m_nOutputFd = STDOUT_FILENO;
        job.m_options = in.options;
        job.m_bImplantMd5 = opt.bImplantMd5;
        if (!in.bOneFolder)
            job.m_sources = in.sources;
        outcome = job.Run(in.sources[0].strSource, in.image, opt.nKind);
        notes->Take(job, in.image);
        if (outcome == JobOutcome::BUILT && opt.bVerifyAfter) {
            // Read back while the job still holds the image (its lock
            // keeps other runs from changing it under the read).
            progress.Finish();
            notes->PrintOnce();
            if (!VerifyBuiltImage(in.image, in.sources, opt.nKind))
                outcome = JobOutcome::FAILED;
        }
    }
    progress.Finish();
    return outcome;
}

// The closing lines of a build and its exit status.
int FinishBuild(const CommandOptions& opt, JobOutcome outcome, CBuildNotes* notes)
{
    notes->PrintOnce();
    const CString& outputNote = notes->OutputNote();
    if (outcome == JobOutcome::FAILED) {
        g_messageList.Add(IDS_FAILED);
        if (!outputNote.empty())
            g_messageList.AddText(outputNote);
    }
    if (!PrintMessages() && !opt.bQuiet) {
        CString closing = LoadText(outcome == JobOutcome::STOPPED ? IDS_STOPPED : IDS_DONE);
        if (!notes->LeftOut().empty())
            closing += " " + LeftOutCountText(notes->LeftOut().size());
        PrintPrefixed(closing);
        if (!outputNote.empty())
            PrintPrefixed(outputNote);
    }
    switch (outcome) {
    case JobOutcome::BUILT:
        return EXIT_DONE;
    case JobOutcome::STOPPED:
        break;
    case JobOutcome::FAILED:
        return EXIT_FAILED;
    }
    const int signal = CInterruptStop::StopSignal();
    return signal != 0 ? EXIT_SIGNAL_BASE + signal : EXIT_STOPPED;
}

int RunBuild(const CommandOptions& opt)
{
    PlanInputs in;
    if (const EarlyEnd end = GatherInputs(opt, &in))
        return *end;
    if (const EarlyEnd end = CheckBuildOutput(opt, in))
        return *end;
    if (const EarlyEnd end = ApplyVolumeDefaults(opt, &in))
        return *end;
    if (!in.bToStdout && !CheckImagePath(in.image)) {
        g_messageList.Add(IDS_FAILED);
        PrintMessages();
        return EXIT_FAILED;
    }
    CBuildNotes notes(opt.bQuiet);
    const JobOutcome outcome = BuildImage(opt, in, &notes);
    return FinishBuild(opt, outcome, &notes);
}

// --- --verify, --list, --help, --version -----------------------------------

int RunVerifyMode(const CommandOptions& opt)
{
    if (opt.operands.empty())
        return UsageError("missing IMAGE");
    if (const EarlyEnd end = ReadSettings(opt))
        return *end;
    std::vector<SourceGraft> sources;
    for (size_t i = 1; i < opt.operands.size(); ++i)
        sources.push_back(ParseSourceOperand(opt.operands[i]));
    for (const CString& line : opt.pathList)
        sources.push_back(ParseSourceOperand(line));
    return RunVerify(opt.operands[0], sources, opt.bKind ? opt.nKind : -1, stdout);
}

int RunListMode(const CommandOptions& opt)
{
    if (opt.operands.empty())
        return UsageError("missing IMAGE");
    if (opt.operands.size() > 1)
        return UsageError("extra operand '" + opt.operands[1] + "'");
    if (const EarlyEnd end = ReadSettings(opt))
        return *end;
    return RunList(opt.operands[0], opt.bVerbose, stdout);
}

int PrintAndEnd(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int RunHelp(const CommandOptions&)
{
    return PrintAndEnd(HelpText());
}

int RunVersion(const CommandOptions&)
{
    return PrintAndEnd("zorvane " ZORVANE_VERSION "\n" ZORVANE_COPYRIGHT "\n"
                       "This is free software under the MIT licence: there is NO WARRANTY.\n");
}

using Mode = int (*)(const CommandOptions& opt);

Mode ModeOf(CommandOptions::Action action)
{
    switch (action) {
    case CommandOptions::BUILD:
        return RunBuild;
    case CommandOptions::SIZE:
        return RunSize;
    case CommandOptions::PRINT_SIZE:
        return RunPrintSize;
    case CommandOptions::MAP:
        return RunMap;
    case CommandOptions::VERIFY:
        return RunVerifyMode;
    case CommandOptions::LIST:
        return RunListMode;
    case CommandOptions::HELP:
        return RunHelp;
    case CommandOptions::VERSION:
        return RunVersion;
    }
    INTERNAL_CHECK(false);
    return RunHelp;
}

// The command line's work, from the options to the exit status.
int RunCommands(int argc, char** argv)
{
    CommandOptions opt;
    if (!ParseCommandOptions(argc, argv, &opt))
        return EXIT_USAGE;
    return ModeOf(opt.nAction)(opt);
}

}  // namespace

int RunCommandLine(int argc, char** argv)
{
    InstallHooks();
    try {
        return RunCommands(argc, argv);
    } catch (...) {
        // An internal error or a shortage of memory that nothing below
        // turned into a message (a size, a map, a listing): the run fails.
        g_messageList.AddCaughtException();
        PrintMessages();
        return EXIT_FAILED;
    }
}
