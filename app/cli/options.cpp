// Option parsing of the command line (getopt_long, GNU conventions: short
// and long forms, "--name=value", "--" ends the options, options and
// operands in any order).
//
// Every option is one row of OPTIONS: its names, whether it takes a value,
// its text in --help and what it sets. getopt_long's tables and the option
// lines of --help are made from those rows.
#include "app/cli/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/image_choices.h"
#include "writer/image_builder.h"
#include "platform/file.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "udf/descriptor_tag.h"

namespace {

// Turns the arguments into a filled CommandOptions, or stops at the first refused one with a usage
// error. ParseCommandOptions runs getopt_long, looks up the row for each result and calls that
// row's function, which stores the value or hands back the text of a refusal. Options about the
// volume change no settings here: they queue edits that run after the INI file is loaded, so the
// command line wins over the file. SplitSourcesAndImage runs after the parse, because it needs the
// final action, operands and path list. getopt_long's state is global, so two parses must not
// overlap.
const char HELP_USAGE[] =
    "Usage: zorvane [OPTION]... SOURCE... IMAGE   build an image of the SOURCEs\n"
    "  or:  zorvane --size [OPTION]... SOURCE... [IMAGE]\n"
    "  or:  zorvane --print-size [OPTION]... SOURCE... [IMAGE]\n"
    "  or:  zorvane --map [OPTION]... SOURCE... [IMAGE]\n"
    "  or:  zorvane --verify [-k KIND] IMAGE [SOURCE]...\n"
    "                            check IMAGE (and that it holds the SOURCEs, and\n"
    "                            the hierarchies of KIND)\n"
    "  or:  zorvane --list [-v] IMAGE\n"
    "                            list the entries of every hierarchy\n"
    "A SOURCE is a folder (its contents go into the root), a file (it goes into\n"
    "the root) or PATH=SOURCE (it goes to PATH inside the image). With two or\n"
    "more operands, the last is the IMAGE. Writes IMAGE exactly where it is\n"
    "named; IMAGE - writes the image to standard output. Without arguments, the\n"
    "window opens.\n"
    "\n";
const char HELP_VOLUME_HEADING[] =
    "\n"
    "Volume information for this run (as the volume information dialog sets it):\n";
const char HELP_VOLUME_DATES[] =
    "  WHEN is \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\"; \"none\" leaves the date unset.\n"
    "\n";
// The numbers are spelled out by hand and must stay in step with the EXIT_ constants. The signal
// examples are 128 + 2 for Ctrl-C, 128 + 15 for SIGTERM and 128 + 1 for SIGHUP.
const char HELP_END[] =
    "\n"
    "Exit status: 0 when the image was written completely, 1 on failure, 2 on bad\n"
    "usage, 128 + the signal when stopped by one (130 Ctrl-C, 143 SIGTERM,\n"
    "129 SIGHUP). --verify and --list: 0 when all is right, 1 when something is\n"
    "wrong, differs or cannot be read, 3 when nothing is wrong in what was read\n"
    "but the image uses something this program does not read (named, and\n"
    "nothing said about it).\n"
    "Environment: SOURCE_DATE_EPOCH makes images reproducible; LANG, LC_ALL,\n"
    "LC_MESSAGES and LANGUAGE choose Japanese or English messages.\n"
    "See zorvane(1) for the configuration files.\n";
// The help names the limits in its words.
static_assert(VOLUME_LABEL_MAX_CHARS == 15 && VOLUME_SET_MAX_CHARS == 56 && DESCRIPTOR_TEXT_MAX_CHARS == 64 &&
                  UDF_IMPL_NAME_MAX == 22,
              "the help text and the --udf-implementation message name these limits");

// Reads exactly len decimal digits from pos on; a sign or a space fails. *value is written only on
// success. Nothing here guards against overflow, so callers keep len small: the longest they pass
// is 5 digits, at most 99999.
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

// Takes exactly YYYY-MM-DD, zeros included: "2024-3-05" has 9 characters and fails. Only the three
// date fields are written, and only once everything is valid, so the time fields keep what the
// caller put there.
bool ParseDate(const CString& text, SYSTEMTIME* date)
{
    int year, month, day;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseNumber(text, 0, 4, &year) ||
        !ParseNumber(text, 5, 2, &month) || !ParseNumber(text, 8, 2, &day))
        return false;
    if (!IsValidDate(year, month, day))
        return false;
    date->wYear = uint16_t(year);
    date->wMonth = uint16_t(month);
    date->wDay = uint16_t(day);
    return true;
}

// Takes exactly HH:MM:SS on a 24-hour clock and writes only the time fields, so it can complete a
// SYSTEMTIME that ParseDate has filled.
bool ParseTime(const CString& text, SYSTEMTIME* time)
{
    int hour, minute, second;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !ParseNumber(text, 0, 2, &hour) ||
        !ParseNumber(text, 3, 2, &minute) || !ParseNumber(text, 6, 2, &second))
        return false;
    // ParseNumber lets no minus sign through, so only the upper bounds need a test. 23:59:59 is
    // the last time taken; a leap second's 60 is refused.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    time->wHour = uint16_t(hour);
    time->wMinute = uint16_t(minute);
    time->wSecond = uint16_t(second);
    return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (or with "T" between) or "none".
bool ParseVolumeDate(const CString& text, SYSTEMTIME* when)
{
    *when = SYSTEMTIME{};
    // The all-zero SYSTEMTIME set above is what stands for an unset date.
    if (text == "none")
        return true;
    // substr gives fewer than 10 characters for a short text, which ParseDate then refuses by its
    // length.
    if (!ParseDate(text.substr(0, 10), when))
        return false;
    // A date alone means midnight, since the time fields are still zero.
    if (text.size() == 10)
        return true;
    // The length is tested first: text[10] and substr(11) are reached only with 19 characters,
    // which leaves the 8 that ParseTime wants.
    return text.size() == 19 && (text[10] == ' ' || text[10] == 'T') && ParseTime(text.substr(11), when);
}

// Takes 0 to 65535 in plain digits. The limit of five characters comes before the conversion so
// that the sum in ParseNumber cannot overflow; it also means "00080" is taken and "000080" is not.
bool ParseUint16(const CString& text, uint16_t* value)
{
    if (text.empty() || text.size() > 5)
        return false;
    int v = 0;
    if (!ParseNumber(text, 0, text.size(), &v) || v > 65535)
        return false;
    *value = uint16_t(v);
    return true;
}

// The name of the option that getopt_long stopped at, as it was typed: the
// argument before optind for a long option, the letter for a short one.
CString OptionName(char** argv, int index, int shortOption)
{
    // The index can still be 0 before anything has been read, and argv[-1] must not be touched.
    const CString arg = index > 0 ? argv[index - 1] : "";
    // Cuts "--label=x" to "--label". Without a '=' find gives npos and substr keeps the whole
    // argument.
    if (arg.compare(0, 2, "--") == 0)
        return arg.substr(0, arg.find('='));
    // optopt is a letter only below 128. Values from LONG_OPTION_BASE up belong to long options
    // and would make no sensible character.
    if (shortOption > 0 && shortOption < 128)
        return CString("-") + char(shortOption);
    return arg;
}


// What a parse gathers besides CommandOptions: the mode options, which
// exclude each other, and --help and --version, which win over them.
struct Parsing {
    // The caller's object, not owned; the options write straight into it, so after a failed parse
    // it may be partly filled.
    CommandOptions* opt;
    bool bHelp = false;
    bool bVersion = false;
    // Tells a chosen mode from the BUILD that mode starts with, so that the first mode option is
    // not taken for a conflict.
    bool bModeSet = false;
    CommandOptions::Action mode = CommandOptions::BUILD;
};

// Why an option's value is refused: the text of the usage error. Empty:
// the option was taken.
using Refusal = std::optional<CString>;

// What an option sets, given its value ("" for an option without one).
using TakeOption = Refusal (*)(Parsing& parsing, const CString& value);

// The parts of --help that list options; each has its own column for the
// options' texts.
enum class HelpGroup { IMAGE, VOLUME, PROGRAM };

// One row serves both getopt_long and --help, so a new option needs only a new row and its
// function. The row's position gives the long option's return value, and rows of one group are
// printed in table order.
struct OptionRow {
    const char* pszLong;   // "--kind"'s "kind"
    char cShort;           // 'k' for -k; 0: the option has a long name only
    const char* pszValue;  // the value's name in --help ("KIND"); nullptr: no value
    const char* pszHelp;   // the option's text in --help, its lines split at '\n'
    HelpGroup group;
    TakeOption take;
};

// The member is a template argument, so each flag gets a plain function of its own that fits
// TakeOption, with no state to carry.
template <bool CommandOptions::*FLAG>
Refusal SetFlag(Parsing& parsing, const CString&)
{
    parsing.opt->*FLAG = true;
    return std::nullopt;
}

template <CommandOptions::Action MODE>
Refusal SetMode(Parsing& parsing, const CString&)
{
    // Repeating the same mode is harmless; only a different second one is refused. --size --size
    // passes, --size --map does not.
    if (parsing.bModeSet && parsing.mode != MODE)
        return CString("--size, --print-size, --map, --verify and --list exclude each other");
    parsing.mode = MODE;
    parsing.bModeSet = true;
    return std::nullopt;
}

// Queues the change instead of making it, because loading the INI file later would overwrite it.
// The value is captured by copy, as the option's argument string is gone by the time the edit
// runs. Edits run in the order of the options, so the last one for a field wins.
template <typename T>
void EditVolume(Parsing& parsing, T CVolumeSettings::*field, T value)
{
    parsing.opt->volumeEdits.push_back([field, value](CVolumeSettings& s) { s.*field = value; });
}

// For identifiers that are taken at any length here; texts with a limit go through SetLimitedText.
template <CString CVolumeSettings::*FIELD>
Refusal SetVolumeText(Parsing& parsing, const CString& value)
{
    EditVolume(parsing, FIELD, value);
    return std::nullopt;
}

Refusal SetLimitedText(Parsing& parsing, CString CVolumeSettings::*field, int maxChars, const char* name,
                       const CString& value)
{
    // The limit counts UTF-16 units, not bytes or visible characters: a character outside the
    // Basic Multilingual Plane uses two, so 32 of them fill a limit of 64.
    if (CountUtf16Units(value) > maxChars)
        return CString(name) + ": at most " + std::to_string(maxChars) + " characters";
    EditVolume(parsing, field, value);
    return std::nullopt;
}

// "none" also queues an edit, one that clears the field, so it removes a date that the INI file
// has set.
Refusal SetVolumeDate(Parsing& parsing, SYSTEMTIME CVolumeSettings::*field, const char* name, const CString& value)
{
    SYSTEMTIME when;
    if (!ParseVolumeDate(value, &when))
        return CString(name) + " needs YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or none";
    EditVolume(parsing, field, when);
    return std::nullopt;
}

// The name is passed in only for the message, since a row's function is not told which option
// called it.
Refusal SetVolumeNumber(Parsing& parsing, uint16_t CVolumeSettings::*field, const char* name, const CString& value)
{
    uint16_t number;
    if (!ParseUint16(value, &number))
        return CString(name) + " needs a number from 0 to 65535";
    EditVolume(parsing, field, number);
    return std::nullopt;
}

Refusal SetKind(Parsing& parsing, const CString& kind)
{
    CommandOptions& opt = *parsing.opt;
    if (kind == "joliet")
        opt.nKind = FS_JOLIET;
    else if (kind == "bridge")
        opt.nKind = FS_UDF_BRIDGE;
    else if (kind == "udf")
        opt.nKind = FS_UDF;
    else if (kind == "udf250")
        opt.nKind = FS_UDF250;
    else
        return "unknown kind '" + kind + "' (joliet, bridge, udf or udf250)";
    // nKind holds a usable default even without -k. This flag lets --verify see that a kind was
    // asked for; otherwise it passes -1 in place of the default kind.
    opt.bKind = true;
    return std::nullopt;
}

// The length is not checked here but in ApplyVolumeDefaults, together with labels taken from a
// folder's name. The flag, not the text, marks the label as given, so an empty one still replaces
// the folder's.
Refusal SetLabel(Parsing& parsing, const CString& label)
{
    parsing.opt->strLabel = label;
    parsing.opt->bLabel = true;
    return std::nullopt;
}

// Kept apart from the time so that either can be given alone; ApplyVolumeDefaults copies over only
// the part whose flag is set and leaves the other as found on the source.
Refusal SetDate(Parsing& parsing, const CString& value)
{
    if (!ParseDate(value, &parsing.opt->date))
        return CString("--date needs a date YYYY-MM-DD");
    parsing.opt->bDate = true;
    return std::nullopt;
}

Refusal SetTime(Parsing& parsing, const CString& value)
{
    if (!ParseTime(value, &parsing.opt->time))
        return CString("--time needs a time HH:MM:SS");
    parsing.opt->bTime = true;
    return std::nullopt;
}

Refusal SetMedia(Parsing& parsing, const CString& disc)
{
    // nullptr is both "no --media given" and "unknown disc", so an unknown name has to end the
    // parse here; passed on, it would switch the size check off.
    parsing.opt->pMedia = FindMedia(disc);
    if (parsing.opt->pMedia != nullptr)
        return std::nullopt;
    // The list of names comes from MEDIA_CAPACITIES, so the message follows that table; the row's
    // help text names the discs by hand and does not.
    CString names;
    for (const MediaCapacity& media : MEDIA_CAPACITIES)
        names += CString(names.empty() ? "" : ", ") + media.pszName;
    return "--media: unknown disc '" + disc + "' (" + names + ")";
}

// One SOURCE or PATH=SOURCE a line; "-" reads standard input.
Refusal AddPathList(Parsing& parsing, const CString& file)
{
    CStringList lines;
    if (file == "-") {
        CString all;
        char chunk[4096];
        size_t got;
        // The length from fread is passed on because the chunk has no terminating zero.
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
            all.append(chunk, got);
        lines = SplitLines(all);
    } else if (!ReadTextLines(file, lines)) {
        return "--path-list: cannot read '" + file + "'";
    }
    for (CString& line : lines)
        if (!line.empty())
            parsing.opt->pathList.push_back(std::move(line));
    // Set even when the list held no lines: SplitSourcesAndImage reads operands differently once a
    // list was given, and words its errors by it.
    parsing.opt->bPathList = true;
    return std::nullopt;
}

// Patterns add up over repeated options and share one list with --exclude-from; LoadSettings hands
// the whole list over after loading the standing exclusion list.
Refusal AddExclude(Parsing& parsing, const CString& pattern)
{
    parsing.opt->excludes.push_back(pattern);
    return std::nullopt;
}

// One pattern a line; empty lines name nothing.
Refusal AddExcludeFile(Parsing& parsing, const CString& file)
{
    CStringList lines;
    if (!ReadTextLines(file, lines))
        return "--exclude-from: cannot read '" + file + "'";
    for (CString& line : lines)
        if (!line.empty())
            parsing.opt->excludes.push_back(std::move(line));
    return std::nullopt;
}

// Only remembers the name; ReadSettings opens and checks the file later. The last --config wins,
// and an empty name counts as none given.
Refusal SetConfig(Parsing& parsing, const CString& file)
{
    parsing.opt->strConfig = file;
    return std::nullopt;
}

// -R and -r set the same field, so when both are given the later one decides.
template <uint16_t MODE>
Refusal SetRockRidge(Parsing& parsing, const CString&)
{
    EditVolume(parsing, &CVolumeSettings::m_nRockRidge, MODE);
    return std::nullopt;
}

Refusal SetLinks(Parsing& parsing, const CString& how)
{
    if (how != "follow" && how != "store")
        return "unknown --links '" + how + "' (follow or store)";
    // "follow" is queued too, though it is the default, so that it can undo an earlier --links
    // store.
    EditVolume(parsing, &CVolumeSettings::m_bStoreLinks, how == "store");
    return std::nullopt;
}

Refusal SetUdfImplementation(Parsing& parsing, const CString& name)
{
    // Counts bytes, unlike the volume texts: a non-ASCII character can use several of the 22.
    if (name.size() > size_t(UDF_IMPL_NAME_MAX))
        return CString("--udf-implementation: at most 22 bytes");
    EditVolume(parsing, &CVolumeSettings::m_strUdfImplId, name);
    return std::nullopt;
}

// Only notes the wish and lets parsing go on, so a bad option after --help is still a usage error.
Refusal AskHelp(Parsing& parsing, const CString&)
{
    parsing.bHelp = true;
    return std::nullopt;
}

Refusal AskVersion(Parsing& parsing, const CString&)
{
    parsing.bVersion = true;
    return std::nullopt;
}

using enum HelpGroup;
using Action = CommandOptions::Action;

// Every option, in the order of --help.
const OptionRow OPTIONS[] = {
    {"kind", 'k', "KIND",
     "joliet (ISO 9660 + Joliet, the default), bridge\n"
     "(ISO 9660 + Joliet + UDF), udf (UDF alone) or\n"
     "udf250 (UDF 2.50 with a metadata partition, BD)",
     IMAGE, SetKind},
    {"joliet-long", 0, nullptr, "Joliet names of up to 103 characters (default 64)", IMAGE,
     SetFlag<&CommandOptions::bJolietLong>},
    {"joliet-truncate", 0, nullptr,
     "shorten a name too long for Joliet to a unique one\n"
     "that keeps its extension (the UDF tree keeps the\n"
     "full name); the shortened names are listed",
     IMAGE, SetFlag<&CommandOptions::bJolietTruncate>},
    {"label", 'l', "TEXT",
     "volume label, at most 15 characters\n"
     "(default: the folder's name without its extension)",
     IMAGE, SetLabel},
    {"date", 'd', "YYYY-MM-DD", "creation date (default: the folder's creation date)", IMAGE, SetDate},
    {"time", 't', "HH:MM:SS", "creation time (default: the folder's creation time)", IMAGE, SetTime},
    {"size", 's', nullptr,
     "print the size of the image and which discs it\n"
     "fits (sectors of each to spare or missing), exit",
     IMAGE, SetMode<Action::SIZE>},
    {"print-size", 0, nullptr, "print the number of sectors of the image and exit", IMAGE,
     SetMode<Action::PRINT_SIZE>},
    {"map", 'm', nullptr, "print the planned sector map and exit", IMAGE, SetMode<Action::MAP>},
    {"media", 0, "DISC",
     "refuse a build (or size) larger than DISC, before\n"
     "anything is written: cd650, cd700, dvd5, dvd9,\n"
     "bd25, bd50, bd100 or bd128",
     IMAGE, SetMedia},
    {"quiet", 'q', nullptr, "print nothing but errors", IMAGE, SetFlag<&CommandOptions::bQuiet>},
    {"verify-after", 0, nullptr,
     "read the written image back and compare it with\n"
     "SOURCE before reporting success",
     IMAGE, SetFlag<&CommandOptions::bVerifyAfter>},
    {"implant-md5", 0, nullptr,
     "embed the image's MD5 checksum as Debian's\n"
     "implantisomd5 does, for checkisomd5 (joliet and\n"
     "bridge; IMAGE must be a file or a block device)",
     IMAGE, SetFlag<&CommandOptions::bImplantMd5>},
    {"verify", 0, nullptr,
     "check IMAGE (a file or a block device); with SOURCE,\n"
     "also that it holds exactly that folder, byte for\n"
     "byte; with -k, that it holds the hierarchies of\n"
     "that kind",
     IMAGE, SetMode<Action::VERIFY>},
    {"list", 0, nullptr, "list every entry of IMAGE, one line each", IMAGE, SetMode<Action::LIST>},
    {"verbose", 'v', nullptr, "with --list: also the sectors of every entry", IMAGE,
     SetFlag<&CommandOptions::bVerbose>},
    {"exclude", 'x', "PATTERN",
     "leave out files and folders whose name matches the\n"
     "shell pattern (or, with a '/', whose path below\n"
     "SOURCE does; letter case ignored; repeatable),\n"
     "besides the names listed in except.txt",
     IMAGE, AddExclude},
    {"exclude-from", 0, "FILE", "leave out the patterns of FILE, one a line", IMAGE, AddExcludeFile},
    {"path-list", 0, "FILE",
     "more SOURCEs, one SOURCE or PATH=SOURCE a line\n"
     "(FILE - : standard input)",
     IMAGE, AddPathList},
    {"strict", 0, nullptr,
     "fail before the image is made when the scan leaves\n"
     "anything out (a FIFO, socket or device, a dangling\n"
     "link, a link loop, a folder that cannot be read)",
     IMAGE, SetFlag<&CommandOptions::bStrict>},
    {"config", 'c', "FILE", "read the volume information from the INI file FILE", IMAGE, SetConfig},
    {"rock-ridge", 'R', nullptr,
     "record Rock Ridge in the ISO 9660 tree (joliet,\n"
     "bridge): full names, modes, owners, times, links",
     IMAGE, SetRockRidge<ROCK_RIDGE_AS_FOUND>},
    {"rational-rock", 'r', nullptr,
     "Rock Ridge with owner and group 0, everything\n"
     "readable and no write bits",
     IMAGE, SetRockRidge<ROCK_RIDGE_RATIONAL>},
    {"links", 0, "HOW",
     "follow (the default: a link gives what it leads to)\n"
     "or store (a link is kept as a link in Rock Ridge\n"
     "and UDF; Joliet leaves it out)",
     IMAGE, SetLinks},

    {"system-id", 0, "TEXT", "system identifier", VOLUME, SetVolumeText<&CVolumeSettings::m_strSystemId>},
    {"volume-set", 0, "TEXT", "volume set, at most 56 characters", VOLUME,
     [](Parsing& p, const CString& v) {
         // A lambda without captures converts to the plain function pointer that TakeOption is. It
         // adds what a row has no column for: the field, the limit and the name for the message.
         return SetLimitedText(p, &CVolumeSettings::m_strVolumeSet, VOLUME_SET_MAX_CHARS, "--volume-set", v);
     }},
    {"volume-set-size", 0, "N", "number of volumes in the set (0 to 65535)", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetVolumeNumber(p, &CVolumeSettings::m_nVolumeSetSize, "--volume-set-size", v);
     }},
    {"volume-sequence", 0, "N", "number of this volume in the set (0 to 65535)", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetVolumeNumber(p, &CVolumeSettings::m_nVolumeSequence, "--volume-sequence", v);
     }},
    {"publisher", 'p', "TEXT", "publisher, at most 64 characters", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetLimitedText(p, &CVolumeSettings::m_strPublisher, DESCRIPTOR_TEXT_MAX_CHARS, "--publisher", v);
     }},
    {"preparer", 0, "TEXT", "data preparer, at most 64 characters", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetLimitedText(p, &CVolumeSettings::m_strPreparer, DESCRIPTOR_TEXT_MAX_CHARS, "--preparer", v);
     }},
    {"application", 'A', "TEXT", "application, at most 64 characters", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetLimitedText(p, &CVolumeSettings::m_strApplication, DESCRIPTOR_TEXT_MAX_CHARS, "--application",
                               v);
     }},
    {"copyright-file", 0, "NAME", "copyright file identifier", VOLUME,
     SetVolumeText<&CVolumeSettings::m_strCopyrightFile>},
    {"abstract-file", 0, "NAME", "abstract file identifier", VOLUME,
     SetVolumeText<&CVolumeSettings::m_strAbstractFile>},
    {"bibliographic-file", 0, "NAME", "bibliographic file identifier", VOLUME,
     SetVolumeText<&CVolumeSettings::m_strBibliographicFile>},
    {"modification-date", 0, "WHEN", "volume modification date", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetVolumeDate(p, &CVolumeSettings::m_modificationTime, "--modification-date", v);
     }},
    {"expiration-date", 0, "WHEN", "volume expiration date", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetVolumeDate(p, &CVolumeSettings::m_expirationTime, "--expiration-date", v);
     }},
    {"effective-date", 0, "WHEN", "volume effective date", VOLUME,
     [](Parsing& p, const CString& v) {
         return SetVolumeDate(p, &CVolumeSettings::m_effectiveTime, "--effective-date", v);
     }},
    {"udf-implementation", 0, "TEXT", "UDF implementation name, at most 22 bytes", VOLUME, SetUdfImplementation},

    {"help", 'h', nullptr, "print this help and exit", PROGRAM, AskHelp},
    {"version", 'V', nullptr, "print the version and exit", PROGRAM, AskVersion},
};

// getopt_long returns this plus the row's index for a long option.
constexpr int LONG_OPTION_BASE = 256;

// getopt_long's two tables, made once from OPTIONS.
struct GetoptTables {
    CString shortOptions;
    std::vector<struct option> longOptions;
};

// Built on first use and kept for the whole run. The long names point at the string literals in
// OPTIONS, so nothing needs freeing. The short string begins ":k:l:d:t:smq", with a ':' after each
// letter that takes a value.
const GetoptTables& Getopt()
{
    static const GetoptTables tables = [] {
        GetoptTables made;
        // ':' first: a missing value is told apart from an unknown option.
        made.shortOptions = ":";
        int index = 0;
        for (const OptionRow& row : OPTIONS) {
            if (row.cShort != 0) {
                made.shortOptions += row.cShort;
                if (row.pszValue != nullptr)
                    made.shortOptions += ':';
            }
            // The index moves on for every row, with or without a short letter, so it equals the
            // row's place in OPTIONS: "kind" returns 256 and "label", the fourth row, 259.
            made.longOptions.push_back({row.pszLong, row.pszValue != nullptr ? required_argument : no_argument,
                                        nullptr, LONG_OPTION_BASE + index++});
        }
        // getopt_long has no count of the entries; it stops at this all-zero one.
        made.longOptions.push_back({nullptr, 0, nullptr, 0});
        return made;
    }();
    return tables;
}

// The row of what getopt_long returned; nullptr for an unknown option.
const OptionRow* FindOption(int returned)
{
    constexpr int ROWS = int(std::size(OPTIONS));
    // Long options return 256 or more, above any letter in the table, so the two ranges cannot
    // collide.
    if (returned >= LONG_OPTION_BASE && returned < LONG_OPTION_BASE + ROWS)
        return &OPTIONS[returned - LONG_OPTION_BASE];
    for (const OptionRow& row : OPTIONS)
        if (row.cShort != 0 && row.cShort == returned)
            return &row;
    // getopt_long's '?' for an option it does not accept ends up here, so no row may use '?' as
    // its short letter.
    return nullptr;
}

// The lines of --help for the options of one group: "  -k, --kind=KIND",
// then the text from the group's column on.
CString OptionHelp(HelpGroup group)
{
    // The longest volume option, "--bibliographic-file=NAME" with its indent, is 31 characters
    // wide and just fits before column 32.
    const size_t column = group == VOLUME ? 32 : 28;
    CString help;
    for (const OptionRow& row : OPTIONS) {
        if (row.group != group)
            continue;
        CString line = row.cShort != 0 ? CString("  -") + row.cShort + ", " : CString("      ");
        line += CString("--") + row.pszLong;
        if (row.pszValue != nullptr)
            line += CString("=") + row.pszValue;
        // Pads to the column, or by one space if the option already reaches it. "  -k,
        // --kind=KIND" is 17 characters, so 11 spaces bring its text to column 28.
        line.append(line.size() < column ? column - line.size() : 1, ' ');
        const CString text = row.pszHelp;
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            help += line + text.substr(start, end == CString::npos ? CString::npos : end - start) + "\n";
            if (end == CString::npos)
                break;
            start = end + 1;
            // From the second line on the text stands under the first, behind blanks in place of
            // the option's name.
            line = CString(column, ' ');
        }
    }
    return help;
}

}  // namespace

// Splits PATH=SOURCE at the first '='; anything else goes whole into strSource with an empty image
// path, the root. "/docs/=src/" gives path "docs/" and source "src".
SourceGraft ParseSourceOperand(const CString& operand)
{
    SourceGraft graft;
    const size_t equals = operand.find('=');
    struct stat st;
    // An existing file whose name contains '=' is taken as that file, not split. lstat rather than
    // stat, so that a dangling link of that name counts as existing too.
    if (equals != CString::npos && ::lstat(operand.c_str(), &st) != 0) {
        graft.strImagePath = operand.substr(0, equals);
        graft.strSource = operand.substr(equals + 1);
        // "/docs" and "docs" are one place; "docs/" keeps a file's own name.
        const size_t first = graft.strImagePath.find_first_not_of('/');
        // A path of nothing but slashes becomes empty, which is the root.
        graft.strImagePath.erase(0, first == CString::npos ? graft.strImagePath.size() : first);
    } else {
        graft.strSource = operand;
    }
    // A lone "/" is kept, since stripping it would leave no source at all.
    while (graft.strSource.size() > 1 && graft.strSource.back() == '/')
        graft.strSource.pop_back();
    return graft;
}

// Decides which operand is the IMAGE and turns the rest into sources. On failure it has already
// printed the usage error, so the caller only returns EXIT_USAGE.
bool SplitSourcesAndImage(const CommandOptions& opt, std::vector<SourceGraft>* sources, CString* image)
{
    sources->clear();
    image->clear();
    if (opt.operands.empty() && !opt.bPathList) {
        UsageError("missing SOURCE");
        return false;
    }
    std::vector<CString> operands = opt.operands;
    const bool bBuild = opt.nAction == CommandOptions::BUILD;
    // A build always ends with its IMAGE. In the other modes a single operand is the SOURCE,
    // unless a path list supplies the sources: "--size src" has no image, "--size src out.iso" has
    // out.iso, and so has "--size --path-list FILE out.iso".
    if (bBuild || operands.size() >= 2 || (opt.bPathList && !operands.empty())) {
        if (operands.empty()) {
            UsageError("missing IMAGE");
            return false;
        }
        *image = operands.back();
        operands.pop_back();
    }
    // Listed sources follow those typed as operands. The order matters later: the first folder
    // among them gives the default label and date.
    operands.insert(operands.end(), opt.pathList.begin(), opt.pathList.end());
    if (operands.empty()) {
        // A build with one operand has just taken it as the IMAGE, but the user more likely typed
        // the source and forgot the image, so the message names it that way.
        if (bBuild && !opt.bPathList)
            UsageError("missing IMAGE after '" + *image + "'");
        else
            UsageError("missing SOURCE");
        return false;
    }
    for (const CString& operand : operands)
        sources->push_back(ParseSourceOperand(operand));
    return true;
}

// Returns the exit status so that callers can print and leave in one statement. The text often
// quotes what was typed, so control characters are escaped before they reach the terminal.
int UsageError(const CString& problem)
{
    std::fprintf(stderr, "zorvane: %s\nTry 'zorvane --help' for more information.\n",
                 EscapeControlCharacters(problem).c_str());
    return EXIT_USAGE;
}

const char* HelpText()
{
    // Static because the returned pointer must outlive the call; the text is put together once.
    static const CString help = HELP_USAGE + OptionHelp(IMAGE) + HELP_VOLUME_HEADING + OptionHelp(VOLUME) +
                                HELP_VOLUME_DATES + OptionHelp(PROGRAM) + HELP_END;
    return help.c_str();
}

bool ParseCommandOptions(int argc, char** argv, CommandOptions* opt)
{
    opt->nKind = FS_JOLIET;
    Parsing parsing{opt};
    const GetoptTables& tables = Getopt();
    // getopt_long keeps state between calls: start afresh (tests call this
    // more than once in a process).
    optind = 0;
    // Keeps getopt_long from printing messages of its own beside those of UsageError.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, tables.shortOptions.c_str(), tables.longOptions.data(), nullptr)) != -1) {
        if (c == ':') {
            UsageError("option '" + OptionName(argv, optind, optopt) + "' needs a value");
            return false;
        }
        const OptionRow* row = FindOption(c);
        if (row == nullptr) {
            UsageError("unknown option '" + OptionName(argv, optind, optopt) + "'");
            return false;
        }
        // optarg is null for an option without a value, and a string must not be built from a null
        // pointer.
        if (const Refusal refusal = row->take(parsing, optarg != nullptr ? CString(optarg) : CString())) {
            UsageError(*refusal);
            return false;
        }
    }
    // Settled only after the whole line is read, so the order does not matter: "--help --size" and
    // "--size --help" both print the help.
    opt->nAction = parsing.bHelp      ? CommandOptions::HELP
                   : parsing.bVersion ? CommandOptions::VERSION
                                      : parsing.mode;
    // getopt_long moves operands behind the options within argv as it goes, so those left from
    // optind on are the operands in the order typed.
    for (int i = optind; i < argc; ++i)
        opt->operands.push_back(argv[i]);
    return true;
}
