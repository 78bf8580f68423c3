// The rules of the user's choices that the dialog and the command line share:
// the label a folder gives, the image name's extension and folder, the size
// line, and the INI file beside the executable. Plain code, no window system.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/file_find.h"

#include "platform/framework.h"

class CImageBuilder;

// The label's limit in UCS-2 characters.
constexpr int VOLUME_LABEL_MAX_CHARS = 15;
// Limits of the volume texts, in UCS-2 characters: the volume set, and the
// publisher, data preparer and application.
constexpr int VOLUME_SET_MAX_CHARS = 56;
constexpr int DESCRIPTOR_TEXT_MAX_CHARS = 64;

// Puts the date of a moment into *pDate (year, month, day) and its time of
// day into *pTime (hour, minute, second), as the date and time fields take a
// folder's creation time; the other members of both are left alone.
void SplitDateAndTime(const SYSTEMTIME& when, SYSTEMTIME* pDate, SYSTEMTIME* pTime);

// Inserts "," between every three digits from the right ("1234567" gives
// "1,234,567"); for unsigned digit strings.
void AddThousandsSeparators(CString& s);
// A number with thousands separators.
CString FormatWithSeparators(uint64_t n);

// The first n characters of a text, counted as UCS-2 units are counted.
CString LeftUcs2Chars(const CString& text, int n);
// The label a folder name gives: the name without its extension (from its
// last "."), cut to its first 15 UCS-2 characters.
CString LabelFromName(const CString& name);

// True when the image path ends in ".iso", ".img", ".bin" or ".mdf" (any
// letter case); the image path then needs no ".iso" appended.
bool HasImageExtension(const CString& imagePath);
// The image path as a build uses it: ".iso" appended unless it has one of
// the image extensions.
CString WithImageExtension(const CString& imagePath);
// The folder part of a path up to and including its last "/", "" when there
// is none.
CString FolderPartOf(const CString& path);
// Creates the folder that will hold the image (and its parents). A failure
// is not reported here: it shows when the image file is created.
void CreateImageFolder(const CString& imagePath);

// The size line of a planned image (IDS_SIZE): "Size of the image file:
// 1,234 sectors, 2,527,232 bytes".
CString ImageSizeText(const CImageBuilder& image);

// Which discs of core/media_capacity.h an image of that many sectors fits:
// "fits on CD 650 MB or larger" (the smallest that holds it), "fits on BD
// 128 GB" (only the largest does), "too large for any disc (over BD
// 128 GB)".
CString MediaFitText(uint64_t sectors);
// The window's size line: ImageSizeText and what the image fits.
CString ImageSizeAndFitText(const CImageBuilder& image);
// "3 entries were left out.", "1 entry was left out." (IDS_LEFT_OUT_COUNT,
// IDS_ONE_LEFT_OUT).
CString LeftOutCountText(uint64_t entries);
// "1 sector", "2,048 sectors" (IDS_SECTOR_COUNT, IDS_ONE_SECTOR).
CString SectorCountText(uint64_t sectors);
// A line for each disc, smallest first: its sectors and whether the image
// fits, with the sectors to spare or missing.
std::vector<CString> MediaFitLines(uint64_t sectors);
struct MediaCapacity;
// False when the image is larger than the disc; IDS_LARGER_THAN_MEDIA,
// naming both sizes, is then in the message list.
bool CheckFitsMedia(uint64_t sectors, const MediaCapacity& media);

// Names of left-out entries the window's end box shows at most.
constexpr size_t END_BOX_LEFT_OUT_NAMES = 10;
// What a build left out, for the end of a run: the count
// (IDS_LEFT_OUT_COUNT), then a line for each of the first maxLines entries
// (LeftOutLine) and "..." when there are more. Empty when nothing was left
// out.
CString LeftOutSummary(const std::vector<LeftOutEntry>& leftOut, size_t maxLines);

// The executable's path with ".INI" in place of the extension of its file
// name, or appended when the file name has none ("/opt/x.d/maker" gives
// "/opt/x.d/maker.INI", "/opt/maker.bin" gives "/opt/maker.INI").
CString IniPathFromModulePath(const CString& modulePath);
// The INI file of this program: the file name IniPathFromModulePath gives,
// in the configuration folder (GetConfigFolder).
CString GetIniPath();
// Creates the folder of the INI file when it is missing (before the first
// save); false when it cannot be created.
bool CreateIniFolder(const CString& iniPath);
// The executable's file name without its extension: the application title.
CString AppTitleFromModulePath(const CString& modulePath);
