// The command line face of the program:
//
//   zorvane [options] SOURCE IMAGE     builds an image (IMAGE - : stdout)
//   zorvane --size [options] SOURCE    prints the size the image will have
//   zorvane --map [options] SOURCE     prints the planned sector map
//   zorvane --verify IMAGE [SOURCE]    checks an image (app/cli/verify_command.h)
//   zorvane --list [-v] IMAGE          lists an image's entries
//
// It takes the same choices as the main dialog (label, creation date and
// time, kind; the options are read in app/cli/options.h), applies them the
// same way, and runs the same image job with a terminal progress observer
// (app/cli/terminal_progress.h). Unlike the dialog it writes the image
// exactly where it is named. Standard output carries only the image, the
// size or the map; everything for the user goes to standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The INI file that --config names must be there and readable: else the
// run ends with a message naming it, as bad usage (2) when it does not
// exist or is a folder, as a failure (1) when it cannot be read. -1: it
// can be read.
int CheckConfigFile(const CString& path)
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
        return -1;
    g_messageList.AddFileError(IDS_CONFIG_READ_FAILED, CFileException(FileCauseFromErrno(err), path, err));
    PrintMessages();
    return err == ENOENT || err == ENOTDIR || err == EISDIR ? EXIT_USAGE : EXIT_FAILED;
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

// The command line's work, from the options to the exit status.
int RunCommands(int argc, char** argv)
{
    CommandOptions opt;
    const int parsed = ParseCommandOptions(argc, argv, &opt);
    if (parsed >= 0)
        return parsed;
    if (opt.nAction == CommandOptions::HELP) {
        std::fputs(HelpText(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
    }
    if (opt.nAction == CommandOptions::VERSION) {
        std::fputs("zorvane " ZORVANE_VERSION "\n" ZORVANE_COPYRIGHT "\n"
                   "This is free software under the MIT licence: there is NO WARRANTY.\n",
                   stdout);
        return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
    }
    if (opt.nAction == CommandOptions::VERIFY || opt.nAction == CommandOptions::LIST) {
        const bool bList = opt.nAction == CommandOptions::LIST;
        if (opt.operands.empty())
            return UsageError("missing IMAGE");
        if (bList && opt.operands.size() > 1)
            return UsageError("extra operand '" + opt.operands[1] + "'");
        if (!opt.strConfig.empty())
            if (const int failed = CheckConfigFile(opt.strConfig); failed >= 0)
                return failed;
        LoadSettings(opt);
        if (bList)
            return RunList(opt.operands[0], opt.bVerbose, stdout);
        std::vector<SourceGraft> sources;
        for (size_t i = 1; i < opt.operands.size(); ++i)
            sources.push_back(ParseSourceOperand(opt.operands[i]));
        for (const CString& line : opt.pathList)
            sources.push_back(ParseSourceOperand(line));
        return RunVerify(opt.operands[0], sources, opt.bKind ? opt.nKind : -1, stdout);
    }
    const bool bPlanOnly = opt.nAction != CommandOptions::BUILD;
    std::vector<SourceGraft> sources;
    CString image;
    if (!SplitSourcesAndImage(opt, &sources, &image))
        return EXIT_USAGE;

    if (!opt.strConfig.empty())
        if (const int failed = CheckConfigFile(opt.strConfig); failed >= 0)
            return failed;
    LoadSettings(opt);

    // One folder for the root is the tree of one folder, as the window
    // makes it; anything else is put together from its sources.
    const CString source = sources[0].strSource;
    bool bOneFolder = sources.size() == 1 && sources[0].strImagePath.empty();
    const bool bToStdout = image == "-";
    if (bToStdout && opt.bVerifyAfter)
        return UsageError("--verify-after reads the image back: it needs an IMAGE file, not -");
    if (opt.bImplantMd5 && !bPlanOnly && (opt.nKind == FS_UDF || opt.nKind == FS_UDF250))
        return UsageError(LoadText(IDS_MD5_NEEDS_ISO));
    if (opt.bImplantMd5 && !bPlanOnly && bToStdout) {
        const CString text = LoadText(IDS_MD5_NEEDS_FILE);  // "%s\n...": the path, then the text
        return UsageError("-: " + text.substr(text.find('\n') + 1));
    }
    // A binary image is never written to a terminal.
    if (bToStdout && !bPlanOnly && isatty(STDOUT_FILENO) != 0)
        return UsageError(LoadText(IDS_OUTPUT_IS_TERMINAL));

    // Label, date and time default to what the dialog takes from the folder:
    // the first source that is a folder (else the first source).
    SYSTEMTIME date{};
    SYSTEMTIME time{};
    CString label;
    bool bLabelFromFolder = false;
    bool bLabelSet = false;
    for (size_t i = 0; i < sources.size() && !bLabelFromFolder; ++i) {
        CFileFindEx find;
        if (!find.FindFile(sources[i].strSource) || !find.FindNextFile())
            continue;
        const bool bFolder = find.IsDirectory() != FALSE;
        if (i == 0 && !bFolder)
            bOneFolder = false;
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

    ImageOptions imageOptions;
    imageOptions.bStrict = opt.bStrict;
    imageOptions.bJolietLong = opt.bJolietLong;
    imageOptions.bJolietTruncate = opt.bJolietTruncate;
    if (bPlanOnly) {
        CImageBuilder builder;
        if (!image.empty() && !bToStdout)
            builder.SetExcludedFile(image);
        builder.SetOptions(imageOptions);
        if (!bOneFolder)
            builder.SetSources(sources);
        // The names a build would refuse fail the size and the map as well.
        const BOOL planned = builder.Plan(source, opt.nKind);
        PrintLeftOut(builder.GetLeftOut());
        PrintShortenedNames(ShortenedJolietNames(builder));
        if (!planned || builder.CheckNames() > 0) {
            PrintPrefixed(LoadText(IDS_SIZE_FAILED));
            PrintMessages();
            return EXIT_FAILED;
        }
        if (opt.pMedia != nullptr && !CheckFitsMedia(builder.m_nTotalSectors, *opt.pMedia)) {
            PrintMessages();
            return EXIT_FAILED;
        }
        if (opt.nAction == CommandOptions::MAP) {
            PrintMap(builder, stdout);
        } else if (opt.nAction == CommandOptions::PRINT_SIZE) {
            std::fprintf(stdout, "%u\n", unsigned(builder.m_nTotalSectors));
        } else {
            std::fprintf(stdout, "%s\n", ImageSizeText(builder).c_str());
            for (const CString& line : MediaFitLines(builder.m_nTotalSectors))
                std::fprintf(stdout, "  %s\n", line.c_str());
        }
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_DONE : EXIT_FAILED;
    }

    if (!bToStdout && !CheckImagePath(image)) {
        g_messageList.Add(IDS_FAILED);
        PrintMessages();
        return EXIT_FAILED;
    }

    BOOL result;
    bool bStopped;
    std::vector<LeftOutEntry> leftOut;
    std::vector<std::pair<CString, CString>> shortened;
    CString outputNote;  // where a run that did not complete left the image's name
    // What the build left out or shortened, said once, before a read-back.
    bool notesPrinted = false;
    auto printNotes = [&] {
        if (notesPrinted)
            return;
        notesPrinted = true;
        PrintLeftOut(leftOut);
        if (!opt.bQuiet)
            PrintShortenedNames(shortened);
    };
    {
        CInterruptStop interruptStop;
        CMediaCheckedProgress progress(!opt.bQuiet && isatty(STDERR_FILENO) != 0, opt.pMedia);
        {
            CImageJob job(&progress);
            if (bToStdout)
                job.m_nOutputFd = STDOUT_FILENO;
            job.m_options = imageOptions;
            job.m_bImplantMd5 = opt.bImplantMd5;
            if (!bOneFolder)
                job.m_sources = sources;
            result = job.Run(source, image, opt.nKind);
            bStopped = job.m_bCancelled != FALSE;  // the stop reached the job
            leftOut = std::move(job.m_leftOut);
            shortened = std::move(job.m_shortenedNames);
            outputNote = job.OutputNoteText(image);
            if (result && !bStopped && opt.bVerifyAfter) {
                // Read back while the job still holds the image (its lock
                // keeps other runs from changing it under the read).
                progress.Finish();
                printNotes();
                if (!VerifyBuiltImage(image, sources, opt.nKind))
                    result = FALSE;
            }
        }
        progress.Finish();
    }
    printNotes();

    if (!result) {
        g_messageList.Add(IDS_FAILED);
        if (!outputNote.empty())
            g_messageList.AddText(outputNote);
    }
    if (!PrintMessages() && !opt.bQuiet) {
        CString closing = LoadText(bStopped ? IDS_STOPPED : IDS_DONE);
        if (!leftOut.empty())
            closing += " " + LeftOutCountText(leftOut.size());
        PrintPrefixed(closing);
        if (!outputNote.empty())
            PrintPrefixed(outputNote);
    }
    if (!result)
        return EXIT_FAILED;
    if (!bStopped)
        return EXIT_DONE;
    const int signal = CInterruptStop::StopSignal();
    return signal != 0 ? EXIT_SIGNAL_BASE + signal : EXIT_STOPPED;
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
