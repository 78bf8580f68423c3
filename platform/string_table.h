// The program's numbered texts (the Japanese resource strings, each with its
// English version), looked up by number in the user's language.
#pragma once

#include "platform/framework.h"

enum TextLanguage { TEXT_JAPANESE = 0, TEXT_ENGLISH = 1 };

// The language of the texts: Japanese when the locale for messages is
// Japanese, English for every other language and where none is set (unset,
// C, POSIX, C.UTF-8). Read from LC_ALL, LC_MESSAGES, LANG and LANGUAGE on
// first use.
TextLanguage GetTextLanguage();
// Chooses the language from here on (tests, and a caller that knows better).
void SetTextLanguage(TextLanguage language);
// One of two versions of a text, by the language of the texts.
const char* TextIn(const char* japanese, const char* english);

// What the system's error `err` (an errno value) means, as the third line
// of a file error whose cause code says no more (FILE_ERR_GENERIC): a text
// of its own for the errors a file can meet, else the system's name and
// description of the error.
CString ErrnoCauseText(int err);

// Returns the text of the given id in the language of the texts, or "" when
// there is none.
CString LoadText(int id);
// For a text that follows a list of names ("the file names above are too
// long"): what it says of one name, on one line; "" when it has no such form.
CString LoadEachNameText(int id);

// The numbered texts, by what they say.
enum {
    IDS_IMAGE_FILTER = 10033,         // the image file dialog's filter
    IDS_IMAGE_TITLE = 10036,          // caption of the image file dialog
    IDS_FOLDER_TITLE = 10037,         // caption of the folder browser
    IDS_EXCLUDE_FILE_NAME = 10038,    // "except.txt"
    IDS_FOLDER_NOT_FOUND = 10039,     // "%s\nフォルダが見つかりません。"
    IDS_DONE = 10041,                 // the image was written
    IDS_STOPPED = 10042,              // the user stopped the build
    IDS_STOP = 10043,                 // button 2 during a run
    IDS_EXIT = 10044,                 // button 2 after a run
    IDS_PREPARING = 10046,            // status: planning
    IDS_WRITING = 10047,              // status: writing
    IDS_FAILED = 10048,               // the last line of a failed run
    IDS_SIZING = 10051,               // status: computing the size
    IDS_SIZE_FAILED = 10052,          // the size could not be computed
    IDS_SIZE = 10053,                 // the size line
    IDS_SOURCE_OPEN_FAILED = 10054,   // a source file cannot be opened
    IDS_IMAGE_CREATE_FAILED = 10055,  // the image file cannot be created
    IDS_CAUSE_UNKNOWN = 10056,        // cause text of any other cause
    IDS_CAUSE_NOT_FOUND = 10057,      // cause text of cause 2; causes 3 to 13 follow in order
    IDS_NAMES_TOO_LONG_64 = 10070,    // Joliet: names over 64 characters
    IDS_NAMES_TOO_LONG_127 = 10072,   // UDF: names over 127 characters
    IDS_IMAGE_CLOSE_FAILED = 10073,   // the image file cannot be closed
    IDS_IMAGE_WRITE_FAILED = 10074,   // a write to the image file failed
    IDS_SOURCE_READ_FAILED = 10075,   // a source file cannot be read or closed
    IDS_NO_SHORT_NAME = 10076,        // ISO 9660: no usable 8.3 name
    IDS_PARSE_INT = 61712,            // data exchange: not a number
    IDS_PARSE_INT_RANGE = 61714,      // data exchange: number out of range
    IDS_PARSE_STRING_SIZE = 61716,    // data exchange: text too long

    // Texts of this program's own.
    IDS_TOO_MANY_FOLDERS = 10080,    // more than 65,535 folders with ISO 9660
    IDS_IMAGE_TOO_LARGE = 10081,     // image size does not fit 32-bit sectors
    IDS_FILE_TOO_LARGE_UDF = 10082,  // a file needing more than 217 extents
    IDS_FILE_TOO_LARGE_UDF250 = 10083,  // UDF 2.50: a file needing more than 114 extents
    IDS_FOLDER_READ_FAILED = 10086,  // a source folder cannot be read to its end
    IDS_NAMES_EQUAL_IN_IMAGE = 10090,  // two names of a folder that Joliet and UDF cannot tell apart

    // Reading an image back (--verify, --list, the check after a build).
    IDS_IMAGE_OPEN_FAILED = 10100,    // "%s\n..." the image cannot be read
    IDS_VERIFY_OK = 10101,            // no fault found in the image
    IDS_VERIFY_OK_SOURCE = 10102,     // the image holds the folder exactly
    IDS_VERIFY_DIFFERS = 10103,       // "%s" faults or differences found
    IDS_VERIFY_COMPARED = 10104,      // "%s" files, "%s" bytes compared
    IDS_VERIFY_AFTER_FAILED = 10105,  // the written image differs from its folder
    IDS_IMAGE_NOT_A_FILE = 10106,     // cause line: the image is no file and no block device
    IDS_IMAGE_SHRANK = 10107,         // the image became shorter while it was read
    IDS_VERIFY_UNSUPPORTED = 10108,   // "%s" things of the image not read (named above), no fault found
    // Faults of Rock Ridge records (each follows the record's place).
    IDS_RR_CE_CROSSES = 10109,          // the continuation area at sector "%1" byte "%2", "%3" bytes, crosses its sector
    IDS_RR_ENTRY_LOST = 10110,          // "%1" entry missing, "%2" unknown entry in its place
    IDS_RR_NO_SUSP_INDICATOR = 10111,   // the root's "." has no whole SP, entries follow
    IDS_RR_SYSTEM_USE_TAIL = 10112,     // byte "%s" after the last System Use entry is not zero
    IDS_RR_TF_LENGTH = 10113,           // TF of length "%1" for "%2" stamps ("%3" bytes)
    IDS_RR_TF_DATE = 10114,             // the TF time "%1" is no date: "%2"
    IDS_RR_ER_LENGTHS = 10115,          // ER of length "%1", its texts take "%2"
    IDS_RR_ER_NOT_ROCK_RIDGE = 10116,   // the root's ER names "%s", not Rock Ridge
    IDS_RR_NAME_CONTINUES = 10117,      // the last NM asks for another
    IDS_RR_DOT_POSIX = 10118,           // "%1" gives "%2" "%3" in PX, "%4" "%5"
    IDS_RR_ENTRY_LENGTH = 10119,        // a "%1" entry of length "%2", not "%3"
    // Differences of Rock Ridge times from the source.
    IDS_RR_ACCESSED_LATER = 10150,      // "%1" image access time later than "%2" the source's
    IDS_RR_CHANGED_AT = 10151,          // "%1" image attribute change time, "%2" the source's
    IDS_RR_CREATED_AT = 10152,          // "%1" image creation time, "%2" the source's

    // Faults of the program itself and of the machine.
    IDS_INTERNAL_ERROR = 10120,    // "%s": a check of the program's own failed, at its place
    IDS_WRITER_OFF_PLAN = 10121,   // "%1" sector, "%2" structure: the writer left its plan
    IDS_OUT_OF_MEMORY = 10122,     // the run needed more memory than it got
    IDS_CONFIG_READ_FAILED = 10123,  // the INI file of --config cannot be read
    // What the scan leaves out besides the user's exclusions.
    IDS_LEFT_OUT = 10130,               // "%1: left out: %2"
    IDS_LEFT_OUT_FIFO = 10131,          // the reasons, in the order of LeftOutReason
    IDS_LEFT_OUT_SOCKET = 10132,
    IDS_LEFT_OUT_DEVICE = 10133,
    IDS_LEFT_OUT_DANGLING_LINK = 10134,
    IDS_LEFT_OUT_LINK_LOOP = 10135,
    IDS_LEFT_OUT_LINKED_AGAIN = 10136,
    IDS_LEFT_OUT_VANISHED = 10137,
    IDS_LEFT_OUT_DENIED = 10138,
    IDS_LEFT_OUT_FOLDER_DENIED = 10139,
    IDS_LEFT_OUT_FOLDER_VANISHED = 10140,
    IDS_LEFT_OUT_COUNT = 10141,         // "%s entries were left out." (the closing line's addition)
    IDS_LEFT_OUT_STRICT = 10142,        // --strict: the entries above fail the build
    IDS_LEFT_OUT_BY_BUILD = 10143,      // --verify: "left out by the build: %s"
    IDS_NAMES_TOO_LONG_103 = 10144,     // Joliet with --joliet-long: names over 103 characters
    IDS_JOLIET_NAME_SHORTENED = 10145,  // "%1: Joliet name shortened to %2"
    IDS_SOURCE_NOT_FOUND = 10146,       // "%s\n..." a source folder or file is not there
    IDS_SOURCES_COLLIDE = 10147,        // two sources put different things at one path
    IDS_LINKS_NOT_IN_JOLIET = 10160,   // "%s" stored links that the Joliet tree leaves out
    IDS_LINKS_NOT_IN_ISO = 10161,      // "%s" stored links that ISO 9660 without Rock Ridge leaves out
    IDS_LINK_LEADS_OUT = 10162,        // "%s": a followed link that leads out of the source folder
    IDS_ROCK_RIDGE_OPTION = 10163,     // the check box of the volume information dialog
    IDS_LINK_TOO_LONG_UDF = 10164,     // links whose targets a UDF File Entry cannot hold

    // Where the image file stands after a run that did not complete, and
    // what refuses an output before it is written.
    IDS_OLD_IMAGE_KEPT = 10170,        // the old image file keeps every byte
    IDS_NO_IMAGE_LEFT = 10171,         // no file was left at the image's name
    IDS_IMAGE_INCOMPLETE = 10172,      // "%s": written in place, it holds part of an image
    IDS_FILE_CHANGED = 10173,          // "%s\n...": a file changed while the image was written
    IDS_IMAGE_IS_SOURCE_FILE = 10174,  // "%s\n...\n%s": the image path names a file of the source
    IDS_OUTPUT_IS_TERMINAL = 10175,    // standard output is a terminal: redirect it

    // --implant-md5, the checksum of checkisomd5.
    IDS_MD5_NEEDS_ISO = 10180,   // a UDF image has no primary volume descriptor to hold it
    IDS_MD5_NEEDS_FILE = 10181,  // "%s": the image must be a file or a block device
    IDS_MD5_MATCHES = 10182,     // --verify: the embedded checksum was checked and matches

    // The command line's and the dialog's own.
    IDS_BYTE_COUNTER = 10200,       // "%s / %s byte": bytes written of the total
    IDS_TIME_LEFT = 10201,          // "%s" time left of a run
    IDS_NOT_A_FOLDER = 10202,       // "%s\n..." the source is a file or something else
    IDS_IMAGE_IS_A_FOLDER = 10203,  // "%s\n..." the image's name is a folder

    // Which discs an image fits (core/media_capacity.h).
    IDS_SIZE_AND_FIT = 10210,       // "%s" the size line, "%s" what it fits
    IDS_FITS_FROM = 10211,          // "%s" the smallest disc that holds the image, and larger ones
    IDS_FITS_LARGEST = 10212,       // "%s" the largest disc, the only one that holds it
    IDS_FITS_NONE = 10213,          // "%s" the largest disc, which is too small
    IDS_MEDIA_FITS = 10214,         // "%s" disc, "%s" its sectors, "%s" the sectors to spare
    IDS_MEDIA_TOO_SMALL = 10215,    // "%s" disc, "%s" its sectors, "%s" the sectors missing
    IDS_LARGER_THAN_MEDIA = 10216,  // "%s" image sectors, "%s" disc, "%s" its sectors: refused
    IDS_SECTOR_COUNT = 10217,       // "%s" sectors (more than one, or none)
    IDS_ONE_SECTOR = 10218,         // one sector
    IDS_ONE_LEFT_OUT = 10219,       // IDS_LEFT_OUT_COUNT for one entry

    // The count texts above for a count of 1.
    IDS_ONE_FAULT = 10220,                // IDS_VERIFY_DIFFERS for one fault or difference
    IDS_ONE_FILE_COMPARED = 10221,        // IDS_VERIFY_COMPARED for one file, "%s" bytes
    IDS_ONE_BYTE_COMPARED = 10222,        // IDS_VERIFY_COMPARED for "%s" files, one byte
    IDS_ONE_FILE_ONE_BYTE = 10223,        // IDS_VERIFY_COMPARED for one file of one byte
    IDS_ONE_UNSUPPORTED = 10224,          // IDS_VERIFY_UNSUPPORTED for one thing
    IDS_ONE_LINK_NOT_IN_JOLIET = 10225,   // IDS_LINKS_NOT_IN_JOLIET for one link
    IDS_ONE_LINK_NOT_IN_ISO = 10226,      // IDS_LINKS_NOT_IN_ISO for one link
    IDS_RR_TF_LENGTH_ONE = 10227,         // IDS_RR_TF_LENGTH for one stamp: "%1" length, "%2" bytes

    // What --verify finds when it compares the image with its source
    // (each follows the hierarchies and the path).
    IDS_CMP_TWO_OF_A_NAME = 10240,        // two entries of one name in one folder
    IDS_CMP_FILE_MISSING = 10241,         // a file of the source is not in the image
    IDS_CMP_FOLDER_MISSING = 10242,       // a folder of the source is not in the image
    IDS_CMP_HIDDEN_IN_IMAGE = 10243,      // hidden in the image, not in the source
    IDS_CMP_HIDDEN_IN_SOURCE = 10244,     // hidden in the source, not in the image
    IDS_CMP_ISO_NAME = 10245,             // "%1" the ISO 9660 name, "%2" the one a build gives
    IDS_CMP_LINK_IN_SOURCE = 10246,       // a link in the source, not in the image
    IDS_CMP_LINK_IN_IMAGE = 10247,        // a link in the image, not in the source
    IDS_CMP_LINK_TARGET = 10248,          // "%1" the image's link target, "%2" the source's
    IDS_CMP_FOLDER_IN_SOURCE = 10249,     // a folder in the source, a file in the image
    IDS_CMP_FILE_IN_SOURCE = 10250,       // a file in the source, a folder in the image
    IDS_CMP_SIZE = 10251,                 // "%1" the image's size, "%2" the source's
    IDS_CMP_DATA_UNREADABLE = 10252,      // the file's data cannot be read from the image
    IDS_CMP_FILE_NOT_IN_SOURCE = 10253,   // a file of the image is not in the source
    IDS_CMP_FOLDER_NOT_IN_SOURCE = 10254, // a folder of the image is not in the source
    IDS_CMP_MODE = 10255,                 // "%1" the image's mode, "%2" the source's
    IDS_CMP_OWNER = 10256,                // "%1" the image's owner, "%2" the source's
    IDS_CMP_MODIFIED = 10257,             // "%1" the image's modification time, "%2" the source's
    IDS_CMP_RECORDED = 10258,             // "%1" the image's recorded time, "%2" the source's
    IDS_CMP_MORE_DUPLICATES = 10259,      // "%s" more entries of a name already in their folder
    IDS_CMP_MORE_TIMES = 10260,           // "%s" more times that differ
    IDS_CMP_RATIONAL_ROCK = 10261,        // Rock Ridge of -r: modes and owners not compared
    IDS_CMP_SOURCE_ENDED = 10262,         // "%1" bytes compared of "%2" when the source file ended
    IDS_CMP_DATA_DIFFER = 10263,          // "%s" the first byte that differs
    IDS_CMP_SOURCE_GREW = 10264,          // "%s" bytes the source file had at the scan
    IDS_CMP_SOURCE_UNREADABLE = 10265,    // "%s" why the source file cannot be read
    IDS_CMP_ONE_MORE_DUPLICATE = 10266,   // IDS_CMP_MORE_DUPLICATES for one entry
    IDS_CMP_ONE_MORE_TIME = 10267,        // IDS_CMP_MORE_TIMES for one time

    // Faults and notes of Rock Ridge records besides those above.
    IDS_RR_ENTRY_VERSION = 10270, // a "%1" entry of version "%2"
    IDS_RR_HALVES_DISAGREE = 10271, // the two halves of field "%1" of a "%2" entry disagree
    IDS_RR_ENTRY_NOT_FIT = 10272, // a System Use entry "%1" of length "%2" past its area
    IDS_RR_TOO_MANY_CE = 10273,   // a chain of more than "%s" continuation areas
    IDS_RR_CE_OUTSIDE = 10274,    // the continuation area lies outside the image
    IDS_RR_CE_TOO_MUCH = 10275,   // more continuation bytes than the image holds
    IDS_RR_LENGTH_A = 10276,      // a "%1" entry of length "%2" (CE, PX, CL, TF)
    IDS_RR_LENGTH_AN = 10277,     // an "%1" entry of length "%2" (NM)
    IDS_RR_SL_COMPONENT = 10278,  // an SL component record past its entry
    IDS_RR_NO_PX = 10279,         // Rock Ridge entries without PX
    IDS_RR_SL_NOT_LINK = 10280,   // SL in a record whose PX mode is no link's
    IDS_RR_CL_NOWHERE = 10281,    // "%s" the sector a CL names, where no RE folder lies
    IDS_RR_RELOCATED_TWICE = 10282, // a relocated folder in two places
    IDS_RR_NOTE_ES = 10283,       // ES entries not read
    IDS_RR_NOTE_HOST = 10284,     // NM host names not read
    IDS_RR_NOTE_PN = 10285,       // PN entries not read
    IDS_RR_NOTE_SF = 10286,       // SF entries not read
    IDS_RR_NOTE_ZF = 10287,       // ZF entries not read
    IDS_RR_NOTE_SL_ROOT = 10288,  // SL links to the root or host read as absolute
    IDS_RR_NOTE_UNKNOWN = 10289,  // "%s" System Use entries not read
    IDS_RR_NOTE_RELOCATED = 10290, // "%s" folders relocated by the writer

    // Faults of ISO 9660 and Joliet structures.
    IDS_ISO_HALVES_DISAGREE = 10300,      // the two halves of field "%s" disagree
    IDS_ISO_VD_VERSION = 10301,           // "%s" a volume descriptor version other than 1
    IDS_ISO_ROOT_RECORD = 10302,          // the root directory record is not what it must be
    IDS_ISO_ESCAPE_EXTRA = 10303,         // bytes after the Joliet escape sequence
    IDS_ISO_ESCAPE_UNREGISTERED = 10304,  // Volume Flags: escape sequences not registered
    IDS_ISO_LABEL_SURROGATE = 10305,      // a lone surrogate in the Volume Identifier
    IDS_ISO_JOLIET_ODD_NAME = 10306,      // "%s" the odd length of a Joliet identifier
    IDS_ISO_EMPTY_NAME = 10307,           // an empty file identifier
    IDS_ISO_EXTENT_OUTSIDE = 10308,       // "%1" sector, "%2" bytes of a directory extent outside the image
    IDS_ISO_EXTENT_OVERLAPS = 10309,      // "%1" sector, "%2" bytes of a directory extent read before
    IDS_ISO_FOLDERS_TOO_LARGE = 10310,    // more folder bytes than the image holds
    IDS_ISO_FOLDER_MULTI_EXTENT = 10311,  // a folder record with the multi-extent flag
    IDS_ISO_LIES_OUTSIDE = 10312,         // the structure lies outside the image
    IDS_ISO_PT_RECORD_CUT = 10313,        // a path table record past its table
    IDS_ISO_PT_PADDING = 10314,           // a path table record's padding not zero
    IDS_ISO_PT_NO_FOLDER = 10315,         // "%s" the sector a path table record names, with no folder
    IDS_ISO_PT_PARENT = 10316,            // "%s" a parent number that is no earlier record
    IDS_ISO_ROOT_DATE_JOLIET = 10317,     // the root's "." date differs from Joliet's
    IDS_ISO_ROOT_PARENT_DATE_JOLIET = 10318, // the root's ".." date differs from Joliet's
};
