// Option parsing of the command line (getopt_long, GNU conventions: short
// and long forms, "--name=value", "--" ends the options, options and
// operands in any order).
#include "app/cli/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "app/shared/image_choices.h"
#include "writer/image_builder.h"
#include "platform/file.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "udf/descriptor_tag.h"

namespace {

const char HELP[] =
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
    "\n"
    "  -k, --kind=KIND           joliet (ISO 9660 + Joliet, the default), bridge\n"
    "                            (ISO 9660 + Joliet + UDF), udf (UDF alone) or\n"
    "                            udf250 (UDF 2.50 with a metadata partition, BD)\n"
    "      --joliet-long         Joliet names of up to 103 characters (default 64)\n"
    "      --joliet-truncate     shorten a name too long for Joliet to a unique one\n"
    "                            that keeps its extension (the UDF tree keeps the\n"
    "                            full name); the shortened names are listed\n"
    "  -l, --label=TEXT          volume label, at most 15 characters\n"
    "                            (default: the folder's name without its extension)\n"
    "  -d, --date=YYYY-MM-DD     creation date (default: the folder's creation date)\n"
    "  -t, --time=HH:MM:SS       creation time (default: the folder's creation time)\n"
    "  -s, --size                print the size of the image and which discs it\n"
    "                            fits (sectors of each to spare or missing), exit\n"
    "      --print-size          print the number of sectors of the image and exit\n"
    "  -m, --map                 print the planned sector map and exit\n"
    "      --media=DISC          refuse a build (or size) larger than DISC, before\n"
    "                            anything is written: cd650, cd700, dvd5, dvd9,\n"
    "                            bd25, bd50, bd100 or bd128\n"
    "  -q, --quiet               print nothing but errors\n"
    "      --verify-after        read the written image back and compare it with\n"
    "                            SOURCE before reporting success\n"
    "      --implant-md5         embed the image's MD5 checksum as Debian's\n"
    "                            implantisomd5 does, for checkisomd5 (joliet and\n"
    "                            bridge; IMAGE must be a file or a block device)\n"
    "      --verify              check IMAGE (a file or a block device); with SOURCE,\n"
    "                            also that it holds exactly that folder, byte for\n"
    "                            byte; with -k, that it holds the hierarchies of\n"
    "                            that kind\n"
    "      --list                list every entry of IMAGE, one line each\n"
    "  -v, --verbose             with --list: also the sectors of every entry\n"
    "  -x, --exclude=PATTERN     leave out files and folders whose name matches the\n"
    "                            shell pattern (or, with a '/', whose path below\n"
    "                            SOURCE does; letter case ignored; repeatable),\n"
    "                            besides the names listed in except.txt\n"
    "      --exclude-from=FILE   leave out the patterns of FILE, one a line\n"
    "      --path-list=FILE      more SOURCEs, one SOURCE or PATH=SOURCE a line\n"
    "                            (FILE - : standard input)\n"
    "      --strict              fail before the image is made when the scan leaves\n"
    "                            anything out (a FIFO, socket or device, a dangling\n"
    "                            link, a link loop, a folder that cannot be read)\n"
    "  -c, --config=FILE         read the volume information from the INI file FILE\n"
    "  -R, --rock-ridge          record Rock Ridge in the ISO 9660 tree (joliet,\n"
    "                            bridge): full names, modes, owners, times, links\n"
    "  -r, --rational-rock       Rock Ridge with owner and group 0, everything\n"
    "                            readable and no write bits\n"
    "      --links=HOW           follow (the default: a link gives what it leads to)\n"
    "                            or store (a link is kept as a link in Rock Ridge\n"
    "                            and UDF; Joliet leaves it out)\n"
    "\n"
    "Volume information for this run (as the volume information dialog sets it):\n"
    "      --system-id=TEXT          system identifier\n"
    "      --volume-set=TEXT         volume set, at most 56 characters\n"
    "      --volume-set-size=N       number of volumes in the set (0 to 65535)\n"
    "      --volume-sequence=N       number of this volume in the set (0 to 65535)\n"
    "  -p, --publisher=TEXT          publisher, at most 64 characters\n"
    "      --preparer=TEXT           data preparer, at most 64 characters\n"
    "  -A, --application=TEXT        application, at most 64 characters\n"
    "      --copyright-file=NAME     copyright file identifier\n"
    "      --abstract-file=NAME      abstract file identifier\n"
    "      --bibliographic-file=NAME bibliographic file identifier\n"
    "      --modification-date=WHEN  volume modification date\n"
    "      --expiration-date=WHEN    volume expiration date\n"
    "      --effective-date=WHEN     volume effective date\n"
    "      --udf-implementation=TEXT UDF implementation name, at most 22 bytes\n"
    "  WHEN is \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\"; \"none\" leaves the date unset.\n"
    "\n"
    "  -h, --help                print this help and exit\n"
    "  -V, --version             print the version and exit\n"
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

enum LongOnly {
    OPT_PRINT_SIZE = 256,
    OPT_SYSTEM_ID,
    OPT_VOLUME_SET,
    OPT_VOLUME_SET_SIZE,
    OPT_VOLUME_SEQUENCE,
    OPT_PREPARER,
    OPT_COPYRIGHT_FILE,
    OPT_ABSTRACT_FILE,
    OPT_BIBLIOGRAPHIC_FILE,
    OPT_MODIFICATION_DATE,
    OPT_EXPIRATION_DATE,
    OPT_EFFECTIVE_DATE,
    OPT_UDF_IMPLEMENTATION,
    OPT_VERIFY,
    OPT_LIST,
    OPT_VERIFY_AFTER,
    OPT_IMPLANT_MD5,
    OPT_LINKS,
    OPT_STRICT,
    OPT_EXCLUDE_FROM,
    OPT_JOLIET_LONG,
    OPT_JOLIET_TRUNCATE,
    OPT_PATH_LIST,
    OPT_MEDIA,
};

const char SHORT_OPTIONS[] = ":k:l:d:t:smqvx:c:p:A:RrhV";

const struct option LONG_OPTIONS[] = {
    {"kind", required_argument, nullptr, 'k'},
    {"label", required_argument, nullptr, 'l'},
    {"date", required_argument, nullptr, 'd'},
    {"time", required_argument, nullptr, 't'},
    {"size", no_argument, nullptr, 's'},
    {"print-size", no_argument, nullptr, OPT_PRINT_SIZE},
    {"map", no_argument, nullptr, 'm'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"verify", no_argument, nullptr, OPT_VERIFY},
    {"list", no_argument, nullptr, OPT_LIST},
    {"verify-after", no_argument, nullptr, OPT_VERIFY_AFTER},
    {"implant-md5", no_argument, nullptr, OPT_IMPLANT_MD5},
    {"strict", no_argument, nullptr, OPT_STRICT},
    {"joliet-long", no_argument, nullptr, OPT_JOLIET_LONG},
    {"joliet-truncate", no_argument, nullptr, OPT_JOLIET_TRUNCATE},
    {"path-list", required_argument, nullptr, OPT_PATH_LIST},
    {"media", required_argument, nullptr, OPT_MEDIA},
    {"exclude", required_argument, nullptr, 'x'},
    {"exclude-from", required_argument, nullptr, OPT_EXCLUDE_FROM},
    {"config", required_argument, nullptr, 'c'},
    {"system-id", required_argument, nullptr, OPT_SYSTEM_ID},
    {"volume-set", required_argument, nullptr, OPT_VOLUME_SET},
    {"volume-set-size", required_argument, nullptr, OPT_VOLUME_SET_SIZE},
    {"volume-sequence", required_argument, nullptr, OPT_VOLUME_SEQUENCE},
    {"publisher", required_argument, nullptr, 'p'},
    {"preparer", required_argument, nullptr, OPT_PREPARER},
    {"application", required_argument, nullptr, 'A'},
    {"copyright-file", required_argument, nullptr, OPT_COPYRIGHT_FILE},
    {"abstract-file", required_argument, nullptr, OPT_ABSTRACT_FILE},
    {"bibliographic-file", required_argument, nullptr, OPT_BIBLIOGRAPHIC_FILE},
    {"modification-date", required_argument, nullptr, OPT_MODIFICATION_DATE},
    {"expiration-date", required_argument, nullptr, OPT_EXPIRATION_DATE},
    {"effective-date", required_argument, nullptr, OPT_EFFECTIVE_DATE},
    {"udf-implementation", required_argument, nullptr, OPT_UDF_IMPLEMENTATION},
    {"rock-ridge", no_argument, nullptr, 'R'},
    {"rational-rock", no_argument, nullptr, 'r'},
    {"links", required_argument, nullptr, OPT_LINKS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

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

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (or with "T" between) or "none".
bool ParseVolumeDate(const CString& text, SYSTEMTIME* when)
{
    *when = SYSTEMTIME{};
    if (text == "none")
        return true;
    if (!ParseDate(text.substr(0, 10), when))
        return false;
    if (text.size() == 10)
        return true;
    return text.size() == 19 && (text[10] == ' ' || text[10] == 'T') && ParseTime(text.substr(11), when);
}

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
    const CString arg = index > 0 ? argv[index - 1] : "";
    if (arg.compare(0, 2, "--") == 0)
        return arg.substr(0, arg.find('='));
    if (shortOption > 0 && shortOption < 128)
        return CString("-") + char(shortOption);
    return arg;
}

}  // namespace

SourceGraft ParseSourceOperand(const CString& operand)
{
    SourceGraft graft;
    const size_t equals = operand.find('=');
    struct stat st;
    if (equals != CString::npos && ::lstat(operand.c_str(), &st) != 0) {
        graft.strImagePath = operand.substr(0, equals);
        graft.strSource = operand.substr(equals + 1);
        // "/docs" and "docs" are one place; "docs/" keeps a file's own name.
        const size_t first = graft.strImagePath.find_first_not_of('/');
        graft.strImagePath.erase(0, first == CString::npos ? graft.strImagePath.size() : first);
    } else {
        graft.strSource = operand;
    }
    while (graft.strSource.size() > 1 && graft.strSource.back() == '/')
        graft.strSource.pop_back();
    return graft;
}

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
    if (bBuild || operands.size() >= 2 || (opt.bPathList && !operands.empty())) {
        if (operands.empty()) {
            UsageError("missing IMAGE");
            return false;
        }
        *image = operands.back();
        operands.pop_back();
    }
    operands.insert(operands.end(), opt.pathList.begin(), opt.pathList.end());
    if (operands.empty()) {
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

int UsageError(const CString& problem)
{
    std::fprintf(stderr, "zorvane: %s\nTry 'zorvane --help' for more information.\n",
                 EscapeControlCharacters(problem).c_str());
    return EXIT_USAGE;
}

const char* HelpText()
{
    return HELP;
}

int ParseCommandOptions(int argc, char** argv, CommandOptions* opt)
{
    opt->nKind = FS_JOLIET;
    bool bHelp = false;
    bool bVersion = false;
    bool bPlanSet = false;
    CommandOptions::Action planAction = CommandOptions::BUILD;
    auto text = [opt](CString CVolumeSettings::*member) {
        const CString value = optarg;
        opt->volumeEdits.push_back([member, value](CVolumeSettings& s) { s.*member = value; });
    };
    auto limitedText = [&](CString CVolumeSettings::*member, int maxChars, const char* name) -> bool {
        if (CountUtf16Units(optarg) > maxChars) {
            UsageError(CString(name) + ": at most " + std::to_string(maxChars) + " characters");
            return false;
        }
        text(member);
        return true;
    };
    auto date = [opt](SYSTEMTIME CVolumeSettings::*member, const char* name) -> bool {
        SYSTEMTIME when;
        if (!ParseVolumeDate(optarg, &when)) {
            UsageError(CString(name) + " needs YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or none");
            return false;
        }
        opt->volumeEdits.push_back([member, when](CVolumeSettings& s) { s.*member = when; });
        return true;
    };
    auto number = [opt](uint16_t CVolumeSettings::*member, const char* name) -> bool {
        uint16_t value;
        if (!ParseUint16(optarg, &value)) {
            UsageError(CString(name) + " needs a number from 0 to 65535");
            return false;
        }
        opt->volumeEdits.push_back([member, value](CVolumeSettings& s) { s.*member = value; });
        return true;
    };

    // getopt_long keeps state between calls: start afresh (tests call this
    // more than once in a process).
    optind = 0;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        switch (c) {
        case 'k': {
            const CString kind = optarg;
            if (kind == "joliet")
                opt->nKind = FS_JOLIET;
            else if (kind == "bridge")
                opt->nKind = FS_UDF_BRIDGE;
            else if (kind == "udf")
                opt->nKind = FS_UDF;
            else if (kind == "udf250")
                opt->nKind = FS_UDF250;
            else
                return UsageError("unknown kind '" + kind + "' (joliet, bridge, udf or udf250)");
            opt->bKind = true;
            break;
        }
        case 'l':
            opt->strLabel = optarg;
            opt->bLabel = true;
            break;
        case 'd':
            if (!ParseDate(optarg, &opt->date))
                return UsageError("--date needs a date YYYY-MM-DD");
            opt->bDate = true;
            break;
        case 't':
            if (!ParseTime(optarg, &opt->time))
                return UsageError("--time needs a time HH:MM:SS");
            opt->bTime = true;
            break;
        case 's':
        case OPT_PRINT_SIZE:
        case 'm':
        case OPT_VERIFY:
        case OPT_LIST: {
            const auto action = c == 's'              ? CommandOptions::SIZE
                                : c == 'm'            ? CommandOptions::MAP
                                : c == OPT_VERIFY     ? CommandOptions::VERIFY
                                : c == OPT_LIST       ? CommandOptions::LIST
                                                      : CommandOptions::PRINT_SIZE;
            if (bPlanSet && planAction != action)
                return UsageError("--size, --print-size, --map, --verify and --list exclude each other");
            planAction = action;
            bPlanSet = true;
            break;
        }
        case 'q':
            opt->bQuiet = true;
            break;
        case 'v':
            opt->bVerbose = true;
            break;
        case OPT_VERIFY_AFTER:
            opt->bVerifyAfter = true;
            break;
        case OPT_IMPLANT_MD5:
            opt->bImplantMd5 = true;
            break;
        case OPT_STRICT:
            opt->bStrict = true;
            break;
        case OPT_JOLIET_LONG:
            opt->bJolietLong = true;
            break;
        case OPT_JOLIET_TRUNCATE:
            opt->bJolietTruncate = true;
            break;
        case OPT_MEDIA:
            opt->pMedia = FindMedia(optarg);
            if (opt->pMedia == nullptr) {
                CString names;
                for (const MediaCapacity& media : MEDIA_CAPACITIES)
                    names += CString(names.empty() ? "" : ", ") + media.pszName;
                return UsageError("--media: unknown disc '" + CString(optarg) + "' (" + names + ")");
            }
            break;
        case OPT_PATH_LIST: {
            // One SOURCE or PATH=SOURCE a line; "-" reads standard input.
            const CString file = optarg;
            CStringList lines;
            if (file == "-") {
                CString all;
                char chunk[4096];
                size_t got;
                while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
                    all.append(chunk, got);
                lines = SplitLines(all);
            } else if (!ReadTextLines(file, lines)) {
                return UsageError("--path-list: cannot read '" + file + "'");
            }
            for (CString& line : lines)
                if (!line.empty())
                    opt->pathList.push_back(std::move(line));
            opt->bPathList = true;
            break;
        }
        case 'x':
            opt->excludes.push_back(optarg);
            break;
        case OPT_EXCLUDE_FROM: {
            // One pattern a line; empty lines name nothing.
            CStringList lines;
            const CString file = optarg;
            if (!ReadTextLines(file, lines))
                return UsageError("--exclude-from: cannot read '" + file + "'");
            for (CString& line : lines)
                if (!line.empty())
                    opt->excludes.push_back(std::move(line));
            break;
        }
        case 'c':
            opt->strConfig = optarg;
            break;
        case OPT_SYSTEM_ID:
            text(&CVolumeSettings::m_strSystemId);
            break;
        case OPT_VOLUME_SET:
            if (!limitedText(&CVolumeSettings::m_strVolumeSet, VOLUME_SET_MAX_CHARS, "--volume-set"))
                return EXIT_USAGE;
            break;
        case OPT_VOLUME_SET_SIZE:
            if (!number(&CVolumeSettings::m_nVolumeSetSize, "--volume-set-size"))
                return EXIT_USAGE;
            break;
        case OPT_VOLUME_SEQUENCE:
            if (!number(&CVolumeSettings::m_nVolumeSequence, "--volume-sequence"))
                return EXIT_USAGE;
            break;
        case 'p':
            if (!limitedText(&CVolumeSettings::m_strPublisher, DESCRIPTOR_TEXT_MAX_CHARS, "--publisher"))
                return EXIT_USAGE;
            break;
        case OPT_PREPARER:
            if (!limitedText(&CVolumeSettings::m_strPreparer, DESCRIPTOR_TEXT_MAX_CHARS, "--preparer"))
                return EXIT_USAGE;
            break;
        case 'A':
            if (!limitedText(&CVolumeSettings::m_strApplication, DESCRIPTOR_TEXT_MAX_CHARS, "--application"))
                return EXIT_USAGE;
            break;
        case OPT_COPYRIGHT_FILE:
            text(&CVolumeSettings::m_strCopyrightFile);
            break;
        case OPT_ABSTRACT_FILE:
            text(&CVolumeSettings::m_strAbstractFile);
            break;
        case OPT_BIBLIOGRAPHIC_FILE:
            text(&CVolumeSettings::m_strBibliographicFile);
            break;
        case OPT_MODIFICATION_DATE:
            if (!date(&CVolumeSettings::m_modificationTime, "--modification-date"))
                return EXIT_USAGE;
            break;
        case OPT_EXPIRATION_DATE:
            if (!date(&CVolumeSettings::m_expirationTime, "--expiration-date"))
                return EXIT_USAGE;
            break;
        case OPT_EFFECTIVE_DATE:
            if (!date(&CVolumeSettings::m_effectiveTime, "--effective-date"))
                return EXIT_USAGE;
            break;
        case OPT_UDF_IMPLEMENTATION:
            if (CString(optarg).size() > size_t(UDF_IMPL_NAME_MAX))
                return UsageError("--udf-implementation: at most 22 bytes");
            text(&CVolumeSettings::m_strUdfImplId);
            break;
        case 'R':
        case 'r': {
            const uint16_t mode = c == 'r' ? ROCK_RIDGE_RATIONAL : ROCK_RIDGE_AS_FOUND;
            opt->volumeEdits.push_back([mode](CVolumeSettings& s) { s.m_nRockRidge = mode; });
            break;
        }
        case OPT_LINKS: {
            const CString how = optarg;
            if (how != "follow" && how != "store")
                return UsageError("unknown --links '" + how + "' (follow or store)");
            const bool store = how == "store";
            opt->volumeEdits.push_back([store](CVolumeSettings& s) { s.m_bStoreLinks = store; });
            break;
        }
        case 'h':
            bHelp = true;
            break;
        case 'V':
            bVersion = true;
            break;
        case ':':
            return UsageError("option '" + OptionName(argv, optind, optopt) + "' needs a value");
        default:
            return UsageError("unknown option '" + OptionName(argv, optind, optopt) + "'");
        }
    }
    opt->nAction = bHelp ? CommandOptions::HELP : bVersion ? CommandOptions::VERSION : planAction;
    for (int i = optind; i < argc; ++i)
        opt->operands.push_back(argv[i]);
    return -1;
}
