// The command line's options, parsed with getopt_long.
#pragma once

#include <functional>
#include <vector>

#include "core/file_entry.h"
#include "core/media_capacity.h"
#include "core/volume_settings.h"
#include "platform/framework.h"

// Exit codes.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_STOPPED = 130;  // 128 + SIGINT, as shells report it
// A build stopped by a signal ends with 128 + its number (SIGTERM 143,
// SIGHUP 129), as a shell reports a program that the signal ended.
constexpr int EXIT_SIGNAL_BASE = 128;

struct CommandOptions {
    enum Action { BUILD, SIZE, PRINT_SIZE, MAP, VERIFY, LIST, HELP, VERSION };
    Action nAction = BUILD;
    int nKind = 0;  // FileSystemKind
    bool bKind = false;  // given with -k (--verify then checks that kind)
    bool bQuiet = false;
    // --list -v: with the extents of every entry.
    bool bVerbose = false;
    // Read the written image back and compare it with SOURCE before the
    // build reports success.
    bool bVerifyAfter = false;
    // Write the checksum of checkisomd5 into the image (CImageJob::m_bImplantMd5).
    bool bImplantMd5 = false;
    bool bLabel = false;
    CString strLabel;
    bool bDate = false;
    SYSTEMTIME date{};
    bool bTime = false;
    SYSTEMTIME time{};
    // Another INI file than the one of the configuration folder.
    CString strConfig;
    // Patterns left out for this run (--exclude, --exclude-from), besides
    // the names of except.txt (CVolumeSettings::SetExcludePatterns).
    std::vector<CString> excludes;
    // An entry the scan leaves out (a FIFO, a dangling link, ...) fails the
    // build before the image is created.
    bool bStrict = false;
    // Joliet names up to 103 units; over-long Joliet names shortened.
    bool bJolietLong = false;
    bool bJolietTruncate = false;
    // --media: a build (or a size) larger than this disc is refused.
    const MediaCapacity* pMedia = nullptr;
    // Volume texts, numbers and dates given for this run, applied to the
    // settings after the INI file is loaded.
    std::vector<std::function<void(CVolumeSettings&)>> volumeEdits;
    std::vector<CString> operands;
    // The lines of --path-list: one SOURCE or PATH=SOURCE each.
    std::vector<CString> pathList;
    bool bPathList = false;
};

// One SOURCE operand: "PATH=SOURCE" puts SOURCE at PATH inside the image,
// unless the whole text names an existing file or folder (whose name holds
// "="); anything else is a source for the root. Trailing "/" of SOURCE are
// dropped.
SourceGraft ParseSourceOperand(const CString& operand);

// The sources and the image of a build, --size, --print-size or --map:
// the operands then the path list. A build's last operand is its IMAGE; the
// others plan an image, with an optional IMAGE (the file left out of the
// scan): the last of two or more operands, or the one operand there is
// beside a path list. False (with the usage error printed) when no source
// or no IMAGE a build needs is left.
bool SplitSourcesAndImage(const CommandOptions& opt, std::vector<SourceGraft>* sources, CString* image);

// Parses argv. False when the command line is bad usage (exit status
// EXIT_USAGE): the error has then been printed, one line and the pointer to
// --help.
bool ParseCommandOptions(int argc, char** argv, CommandOptions* opt);

// Prints a usage error (one line and the pointer to --help) and returns
// EXIT_USAGE.
int UsageError(const CString& problem);

// The text of --help.
const char* HelpText();
