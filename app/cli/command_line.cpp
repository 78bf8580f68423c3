// The command line face of the program:
//
//   zorvane [options] SOURCE IMAGE     builds an image
//   zorvane --size [options] SOURCE    prints the size the image will have
//   zorvane --map [options] SOURCE     prints the planned sector map
//   zorvane --verify IMAGE [SOURCE]    checks an image (app/cli/verify_command.h)
//   zorvane --list [-v] IMAGE          lists an image's entries
//
// It takes the same choices as the main dialog (label, creation date and
// time, kind), applies them the same way, and runs the same image job with a
// terminal progress observer.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/verify_command.h"
#include "app/entry_points.h"
#include "app/shared/image_choices.h"
#include "core/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "layout/sector_map.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/hooks.h"
#include "platform/module.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "writer/image_job.h"

namespace {

// Exit codes.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_STOPPED = 130;  // 128 + SIGINT, as shells report it

// Texts shared with the main dialog.

// The label holds at most this many UCS-2 characters.
// How often the progress line is redrawn at most.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr int PROGRESS_BAR_WIDTH = 30;

const char USAGE[] =
    "usage: zorvane [options] SOURCE IMAGE\n"
    "       zorvane --size [options] SOURCE [IMAGE]\n"
    "       zorvane --map [options] SOURCE [IMAGE]\n"
    "       zorvane --verify IMAGE [SOURCE]\n"
    "       zorvane --list [-v] IMAGE\n"
    "\n"
    "  --kind joliet|bridge|udf  file system of the image (default joliet)\n"
    "  --label TEXT              volume label, at most 15 characters\n"
    "                            (default: the folder's name without its extension)\n"
    "  --date YYYY-MM-DD         creation date (default: the folder's creation date)\n"
    "  --time HH:MM:SS           creation time (default: the folder's creation time)\n"
    "  --size                    print the size of the image and exit\n"
    "  --map                     print the planned sector map and exit\n"
    "  --verify-after            read the written image back and compare it with SOURCE\n"
    "  --verify                  check IMAGE, and that it holds SOURCE exactly\n"
    "  --list                    list the entries of IMAGE (-v: with their sectors)\n"
    "  --help                    print this help\n";

// Set by SIGINT; the progress observer hands it to the job, which stops
// after the sector in progress.
std::atomic<bool> g_bStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void OnInterrupt(int)
{
    g_bStopRequested.store(true);
}

bool ParseNumber(const CString& text, size_t pos, size_t len, int* value)
{
    if (pos + len > text.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool ParseDate(const CString& text, SYSTEMTIME* date)
{
    int year, month, day;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseNumber(text, 0, 4, &year) ||
        !ParseNumber(text, 5, 2, &month) || !ParseNumber(text, 8, 2, &day))
        return false;
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const int last = DAYS[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > last)
        return false;
    date->wYear = uint16_t(year);
    date->wMonth = uint16_t(month);
    date->wDay = uint16_t(day);
    return true;
}

bool ParseTime(const CString& text, SYSTEMTIME* time)
{
    int hour, minute, second;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !ParseNumber(text, 0, 2, &hour) ||
        !ParseNumber(text, 3, 2, &minute) || !ParseNumber(text, 6, 2, &second))
        return false;
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    time->wHour = uint16_t(hour);
    time->wMinute = uint16_t(minute);
    time->wSecond = uint16_t(second);
    return true;
}

// The terminal's view of a build: a bar, the percentage and the byte
// counter, redrawn a few times a second while standard error is a terminal.
class CTerminalProgress : public CJobObserver {
public:
    explicit CTerminalProgress(bool bDraw) : m_bDraw(bDraw) {}

    void OnJobPrepare() override {}

    void OnJobStart(uint64_t totalBytes) override
    {
        m_nTotalBytes = totalBytes;
        m_nDoneBytes = 0;
        m_strTotal = FormatWithSeparators(totalBytes) + " byte";
        m_bStarted = true;
        Draw();
    }

    BOOL OnJobProgress(uint32_t bytes) override
    {
        m_nDoneBytes += bytes;
        if (m_bDraw && (++m_nCalls & 63) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastDraw >= PROGRESS_INTERVAL)
                Draw();
        }
        return g_bStopRequested.load() ? TRUE : FALSE;
    }

    // Shows the final count and ends the line.
    void Finish()
    {
        if (!m_bDraw || !m_bStarted)
            return;
        Draw();
        std::fputc('\n', stderr);
    }

private:
    void Draw()
    {
        if (!m_bDraw)
            return;
        m_lastDraw = std::chrono::steady_clock::now();
        const uint64_t percent = m_nTotalBytes ? m_nDoneBytes * 100 / m_nTotalBytes : 0;
        const int filled = m_nTotalBytes ? int(m_nDoneBytes * PROGRESS_BAR_WIDTH / m_nTotalBytes) : 0;
        CString bar(size_t(filled), '#');
        bar.append(size_t(PROGRESS_BAR_WIDTH - filled), '.');
        const CString counter = FormatWithSeparators(m_nDoneBytes) + " / " + m_strTotal;
        std::fprintf(stderr, "\r[%s] %3u%%  %s\x1b[K", bar.c_str(), unsigned(percent), counter.c_str());
        std::fflush(stderr);
    }

    bool m_bDraw;
    bool m_bStarted = false;
    uint64_t m_nTotalBytes = 0;
    uint64_t m_nDoneBytes = 0;
    uint32_t m_nCalls = 0;
    CString m_strTotal;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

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

struct Options {
    bool bHelp = false;
    bool bSize = false;
    bool bMap = false;
    bool bVerify = false;
    bool bList = false;
    bool bVerbose = false;
    bool bVerifyAfter = false;
    int nKind = FS_JOLIET;
    bool bLabel = false;
    CString strLabel;
    bool bDate = false;
    SYSTEMTIME date;
    bool bTime = false;
    SYSTEMTIME time;
    std::vector<CString> operands;
};

int Usage(const char* problem)
{
    if (problem != nullptr)
        std::fprintf(stderr, "zorvane: %s\n", EscapeControlCharacters(problem).c_str());
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

// Returns -1 when the options are good, else the exit code.
int ParseOptions(int argc, char** argv, Options* opt)
{
    bool bOperandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        CString arg = argv[i];
        if (!bOperandsOnly && arg == "-v") {
            opt->bVerbose = true;
            continue;
        }
        if (bOperandsOnly || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!bOperandsOnly && arg.size() > 1 && arg[0] == '-')
                return Usage(("unknown option " + arg).c_str());
            opt->operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            bOperandsOnly = true;
            continue;
        }
        CString value;
        bool bInline = false;
        const size_t eq = arg.find('=');
        if (eq != CString::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            bInline = true;
        }
        auto takeValue = [&](CString* out) -> bool {
            if (bInline) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "--help") {
            opt->bHelp = true;
        } else if (arg == "--size") {
            opt->bSize = true;
        } else if (arg == "--map") {
            opt->bMap = true;
        } else if (arg == "--verify") {
            opt->bVerify = true;
        } else if (arg == "--list") {
            opt->bList = true;
        } else if (arg == "--verify-after") {
            opt->bVerifyAfter = true;
        } else if (arg == "--kind") {
            CString kind;
            if (!takeValue(&kind))
                return Usage("--kind needs a value");
            if (kind == "joliet")
                opt->nKind = FS_JOLIET;
            else if (kind == "bridge")
                opt->nKind = FS_UDF_BRIDGE;
            else if (kind == "udf")
                opt->nKind = FS_UDF;
            else
                return Usage(("unknown kind " + kind).c_str());
        } else if (arg == "--label") {
            if (!takeValue(&opt->strLabel))
                return Usage("--label needs a value");
            opt->bLabel = true;
        } else if (arg == "--date") {
            CString text;
            if (!takeValue(&text) || !ParseDate(text, &opt->date))
                return Usage("--date needs a date YYYY-MM-DD");
            opt->bDate = true;
        } else if (arg == "--time") {
            CString text;
            if (!takeValue(&text) || !ParseTime(text, &opt->time))
                return Usage("--time needs a time HH:MM:SS");
            opt->bTime = true;
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    return -1;
}

// Strips trailing "/" (keeping a lone "/").
CString NormaliseSource(CString path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void InstallHooks()
{
    SetMessageBoxHandler([](const CString& text, const CString&, int, int buttons) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return buttons == MB_BUTTONS_YESNO ? int(IDYES) : int(IDOK);
    });
    SetBeepHandler([] {});
    // Names in the messages printed to the terminal: one line each, and no
    // control character of a name reaches the terminal.
    g_messageList.SetNameFilter(EscapeControlCharacters);
}

// The volume settings of the INI file beside the executable and the
// exclusion list, as the application loads them at start-up.
void LoadSettings()
{
    const CString module = GetModulePath();
    if (!module.empty())
        g_volumeSettings.LoadProfile(IniPathFromModulePath(module));
    g_volumeSettings.LoadExcludeList();
}

// Prints and empties the collected messages; returns whether there were any.
bool PrintMessages()
{
    if (!g_messageList.HasMessages())
        return false;
    const CString text = g_messageList.TakeAll();
    std::fprintf(stderr, "%s\n", text.c_str());
    return true;
}

}  // namespace

int RunCommandLine(int argc, char** argv)
{
    InstallHooks();
    Options opt;
    const int parsed = ParseOptions(argc, argv, &opt);
    if (parsed >= 0)
        return parsed;
    if (opt.bHelp) {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (opt.bVerify || opt.bList) {
        if (int(opt.bVerify) + int(opt.bList) + int(opt.bSize) + int(opt.bMap) > 1)
            return Usage("--verify, --list, --size and --map exclude each other");
        if (opt.operands.empty() || opt.operands.size() > (opt.bVerify ? 2u : 1u))
            return Usage(nullptr);
        LoadSettings();
        if (opt.bList)
            return RunList(opt.operands[0], opt.bVerbose, stdout);
        return RunVerify(opt.operands[0], opt.operands.size() > 1 ? NormaliseSource(opt.operands[1]) : CString(),
                         stdout);
    }
    const bool bPlanOnly = opt.bSize || opt.bMap;
    if (opt.bSize && opt.bMap)
        return Usage("--size and --map exclude each other");
    if (bPlanOnly ? (opt.operands.empty() || opt.operands.size() > 2) : opt.operands.size() != 2)
        return Usage(nullptr);

    LoadSettings();

    const CString source = NormaliseSource(opt.operands[0]);
    CString image = opt.operands.size() > 1 ? opt.operands[1] : CString();

    // Label, date and time default to what the dialog takes from the folder.
    SYSTEMTIME date{};
    SYSTEMTIME time{};
    CString label;
    {
        CFileFindEx find;
        if (find.FindFile(source)) {
            find.FindNextFile();
            label = LabelFromName(find.GetFileName());
            SYSTEMTIME created{};
            if (!TimeToLocalSystemTime(find.GetCreationTime(), &created))
                TimeToLocalSystemTime(CTime::GetCurrentTime(), &created);
            SplitDateAndTime(created, &date, &time);
        }
    }
    if (opt.bLabel)
        label = opt.strLabel;
    if (CountUtf16Units(label) > VOLUME_LABEL_MAX_CHARS) {
        CString text = LoadText(IDS_PARSE_STRING_SIZE);
        const size_t at = text.find("%1");
        if (at != CString::npos)
            text.replace(at, 2, std::to_string(VOLUME_LABEL_MAX_CHARS));
        std::fprintf(stderr, "%s\n", text.c_str());
        return EXIT_USAGE;
    }
    if (opt.bDate) {
        date.wYear = opt.date.wYear;
        date.wMonth = opt.date.wMonth;
        date.wDay = opt.date.wDay;
    }
    if (opt.bTime) {
        time.wHour = opt.time.wHour;
        time.wMinute = opt.time.wMinute;
        time.wSecond = opt.time.wSecond;
    }
    g_volumeSettings.ApplyLabelAndDate(label, &date, &time);

    if (bPlanOnly) {
        CImageBuilder builder;
        if (!image.empty())
            builder.SetExcludedFile(WithImageExtension(image));
        if (!builder.Plan(source, opt.nKind)) {
            std::fprintf(stderr, "%s\n", LoadText(IDS_SIZE_FAILED).c_str());
            PrintMessages();
            return EXIT_FAILED;
        }
        if (opt.bMap) {
            PrintMap(builder, stdout);
        } else {
            const CString line = ImageSizeText(builder);
            std::fprintf(stdout, "%s\n", line.c_str());
        }
        std::fflush(stdout);
        return std::ferror(stdout) ? EXIT_FAILED : EXIT_DONE;
    }

    // Button 1: fix the image name's extension, create its folder.
    image = WithImageExtension(image);
    CreateImageFolder(image);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    struct sigaction previous;
    sigaction(SIGINT, &action, &previous);

    CTerminalProgress progress(isatty(STDERR_FILENO) != 0);
    BOOL result;
    bool bStopped;
    {
        CImageJob job(&progress);
        result = job.Run(source, image, opt.nKind);
        bStopped = job.m_bCancelled != FALSE;  // the stop reached the job
    }
    progress.Finish();
    sigaction(SIGINT, &previous, nullptr);
    if (result && !bStopped && opt.bVerifyAfter && !VerifyBuiltImage(image, source))
        result = FALSE;

    if (!result)
        g_messageList.Add(IDS_FAILED);
    if (!PrintMessages())
        std::fprintf(stdout, "%s\n", LoadText(bStopped ? IDS_STOPPED : IDS_DONE).c_str());
    if (!result)
        return EXIT_FAILED;
    return bStopped ? EXIT_STOPPED : EXIT_DONE;
}
