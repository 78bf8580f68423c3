#include "app/shared/image_choices.h"

#include <initializer_list>
#include <string>

#include "writer/image_builder.h"
#include "core/media_capacity.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/file.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

// The extensions an image path may keep; any other gets ".iso" appended.
const char* const IMAGE_EXTENSIONS[] = {".iso", ".img", ".bin", ".mdf"};
const char DEFAULT_IMAGE_EXTENSION[] = ".iso";

// The "." that begins the extension of the path's file name, npos when the
// file name has none (a "." in a folder name is not an extension).
size_t ExtensionDot(const CString& path)
{
    size_t nameStart = path.rfind('/');
    nameStart = nameStart == CString::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    if (dot == CString::npos || dot < nameStart)
        return CString::npos;
    return dot;
}

}  // namespace

void SplitDateAndTime(const SYSTEMTIME& when, SYSTEMTIME* pDate, SYSTEMTIME* pTime)
{
    CopyDatePart(pDate, when);
    CopyTimePart(pTime, when);
}

void AddThousandsSeparators(CString& s)
{
    const size_t n = s.size();
    if (n < 4)
        return;
    // A "," goes before every position n - 3, n - 6, ... above 0.
    CString result;
    result.reserve(n + n / 3);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            result += ',';
        result += s[i];
    }
    s = result;
}

CString FormatWithSeparators(uint64_t n)
{
    CString s = std::to_string(n);
    AddThousandsSeparators(s);
    return s;
}

CString LeftUcs2Chars(const CString& text, int n)
{
    const int total = CountUtf16Units(text);
    if (total <= n)
        return text;
    // The longest prefix that ends between two characters (its units and
    // those of the rest add up to the whole) and holds at most n units.
    size_t best = 0;
    for (size_t p = 1; p < text.size(); ++p) {
        int head = CountUtf16Units(text.substr(0, p));
        if (head + CountUtf16Units(text.substr(p)) != total)
            continue;  // inside a character
        if (head > n)
            break;
        best = p;
    }
    return text.substr(0, best);
}

CString LabelFromName(const CString& name)
{
    CString title = name;
    size_t dot = title.rfind('.');
    if (dot != CString::npos)
        title.erase(dot);
    return LeftUcs2Chars(title, VOLUME_LABEL_MAX_CHARS);
}

bool HasImageExtension(const CString& imagePath)
{
    size_t dot = imagePath.rfind('.');
    CString extension = AsciiLowerText(dot == CString::npos ? imagePath : imagePath.substr(dot));
    for (const char* known : IMAGE_EXTENSIONS) {
        if (extension == known)
            return true;
    }
    return false;
}

CString WithImageExtension(const CString& imagePath)
{
    return HasImageExtension(imagePath) ? imagePath : imagePath + DEFAULT_IMAGE_EXTENSION;
}

CString FolderPartOf(const CString& path)
{
    size_t slash = path.rfind('/');
    if (slash == CString::npos)
        return CString();
    return path.substr(0, slash + 1);
}

void CreateImageFolder(const CString& imagePath)
{
    CString folder = FolderPartOf(imagePath);
    if (folder.size() > 1) {
        folder.pop_back();
        static_cast<void>(CreateFolderPath(folder));  // a failure shows when the image is created
    }
}

CString ImageSizeText(const CImageBuilder& image)
{
    return FormatText(LoadText(IDS_SIZE),
                      {FormatWithSeparators(image.m_nTotalSectors), FormatWithSeparators(image.GetImageBytes())});
}

CString MediaFitText(uint64_t sectors)
{
    const MediaCapacity& largest = MEDIA_CAPACITIES[MEDIA_COUNT - 1];
    const MediaCapacity* smallest = SmallestMediaFor(sectors);
    if (smallest == nullptr)
        return FormatText(LoadText(IDS_FITS_NONE), {largest.pszLabel});
    return FormatText(LoadText(smallest == &largest ? IDS_FITS_LARGEST : IDS_FITS_FROM), {smallest->pszLabel});
}

CString ImageSizeAndFitText(const CImageBuilder& image)
{
    return FormatText(LoadText(IDS_SIZE_AND_FIT), {ImageSizeText(image), MediaFitText(image.m_nTotalSectors)});
}

CString LeftOutCountText(uint64_t entries)
{
    return entries == 1 ? LoadText(IDS_ONE_LEFT_OUT)
                        : FormatText(LoadText(IDS_LEFT_OUT_COUNT), {FormatWithSeparators(entries)});
}

CString SectorCountText(uint64_t sectors)
{
    return sectors == 1 ? LoadText(IDS_ONE_SECTOR)
                        : FormatText(LoadText(IDS_SECTOR_COUNT), {FormatWithSeparators(sectors)});
}

std::vector<CString> MediaFitLines(uint64_t sectors)
{
    std::vector<CString> lines;
    for (const MediaCapacity& media : MEDIA_CAPACITIES) {
        const bool fits = FitsMedia(sectors, media);
        const uint64_t difference = fits ? media.nSectors - sectors : sectors - media.nSectors;
        lines.push_back(FormatText(LoadText(fits ? IDS_MEDIA_FITS : IDS_MEDIA_TOO_SMALL),
                                   {media.pszLabel, FormatWithSeparators(media.nSectors),
                                    SectorCountText(difference)}));
    }
    return lines;
}

bool CheckFitsMedia(uint64_t sectors, const MediaCapacity& media)
{
    if (FitsMedia(sectors, media))
        return true;
    g_messageList.AddText(FormatText(LoadText(IDS_LARGER_THAN_MEDIA), {FormatWithSeparators(sectors), media.pszLabel,
                                                                        FormatWithSeparators(media.nSectors)}));
    return false;
}

CString IniPathFromModulePath(const CString& modulePath)
{
    if (modulePath.empty())
        return CString();
    size_t dot = ExtensionDot(modulePath);
    return (dot == CString::npos ? modulePath : modulePath.substr(0, dot)) + ".INI";
}

CString GetIniPath()
{
    const CString beside = IniPathFromModulePath(GetModulePath());
    if (beside.empty())
        return beside;
    return GetConfigFolder() + "/" + beside.substr(beside.rfind('/') + 1);
}

bool CreateIniFolder(const CString& iniPath)
{
    CString folder = FolderPartOf(iniPath);
    if (folder.size() <= 1)
        return true;
    folder.pop_back();
    return CreateFolderPath(folder).Ok();
}

CString AppTitleFromModulePath(const CString& modulePath)
{
    size_t nameStart = modulePath.rfind('/');
    nameStart = nameStart == CString::npos ? 0 : nameStart + 1;
    size_t dot = ExtensionDot(modulePath);
    size_t end = dot == CString::npos ? modulePath.size() : dot;
    return modulePath.substr(nameStart, end - nameStart);
}

CString LeftOutSummary(const std::vector<LeftOutEntry>& leftOut, size_t maxLines)
{
    if (leftOut.empty())
        return CString();
    CString text = LeftOutCountText(leftOut.size());
    for (size_t i = 0; i < leftOut.size() && i < maxLines; ++i)
        text += "\n" + LeftOutLine(leftOut[i]);
    if (leftOut.size() > maxLines)
        text += "\n...";
    return text;
}
