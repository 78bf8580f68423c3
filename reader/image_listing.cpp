#include "platform/text.h"
#include "reader/image_listing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint64_t SECTOR = 2048;

CString Extents(const ImageHierarchy& h, const ImageNode& node)
{
    if (node.bDirectory)
        return (h.nKind == HIER_UDF ? "entry:" : "dir:") +
               std::to_string(h.nKind == HIER_UDF ? node.nRecordSector : node.nDirSector);
    if (node.bEmbedded)
        return "in-entry:" + std::to_string(node.nRecordSector);
    CString text;
    for (const ImageExtent& e : node.extents) {
        if (!text.empty())
            text += ",";
        if (e.bZeros) {
            text += "zeros:" + std::to_string(e.nLength);
            continue;
        }
        const uint64_t first = e.nOffset / SECTOR;
        const uint64_t last = (e.nOffset + e.nLength - 1) / SECTOR;
        text += std::to_string(first);
        if (last != first)
            text += "-" + std::to_string(last);
    }
    return text.empty() ? CString("-") : text;
}

}  // namespace

CString FormatMode(uint32_t mode)
{
    CString text(10, '-');
    switch (mode & 0170000) {
    case 0040000: text[0] = 'd'; break;
    case 0120000: text[0] = 'l'; break;
    case 0010000: text[0] = 'p'; break;
    case 0140000: text[0] = 's'; break;
    case 0020000: text[0] = 'c'; break;
    case 0060000: text[0] = 'b'; break;
    default: break;
    }
    static const char RWX[] = "rwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            text[size_t(1 + i)] = RWX[i % 3];
    auto special = [&text, mode](uint32_t bit, size_t at, char set) {
        if (mode & bit)
            text[at] = text[at] == '-' ? char(set - 'a' + 'A') : set;
    };
    special(04000, 3, 's');
    special(02000, 6, 's');
    special(01000, 9, 't');
    return text;
}

CString FormatImageTime(const ImageTime& t)
{
    if (!t.bValid)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute,
                  t.nSecond);
    CString out = text;
    if (t.bZone) {
        const int minutes = t.nZoneMinutes < 0 ? -t.nZoneMinutes : t.nZoneMinutes;
        std::snprintf(text, sizeof text, "%c%02d%02d", t.nZoneMinutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
        out += text;
    }
    return out;
}

void ListImage(const CImageReader& reader, bool verbose, const std::function<void(const CString&)>& line)
{
    for (const ImageHierarchy& h : reader.m_hierarchies) {
        auto print = [&](const ImageNode& node, const CString& path) {
            CString text = CString(HierarchyName(h.nKind)) + "\t" + std::to_string(node.nSize) + "\t" +
                           FormatImageTime(node.time) + "\t";
            const ImageRockRidge* rock = h.nKind == HIER_ROCK_RIDGE ? node.pRock : nullptr;
            if (h.nKind == HIER_ROCK_RIDGE) {
                if (rock && rock->bPosix)
                    text += FormatMode(rock->nMode) + "\t" + std::to_string(rock->nUid) + ":" +
                            std::to_string(rock->nGid) + "\t";
                else
                    text += "-\t-\t";
            }
            if (verbose)
                text += Extents(h, node) + "\t";
            CString shown = node.bDirectory ? path + "/" : path;
            CString target;
            if (node.bSymlink && LinkTargetOf(reader, node, &target))
                shown += " -> " + EscapeControlCharacters(target);
            line(text + shown);
        };
        // Depth first in the order of the records. The stack holds the
        // folders being listed, each with its next child and the length of
        // its path in the one path text kept.
        struct Level {
            int32_t nFolder;
            size_t nNext;
            size_t nPathLength;
        };
        CString path;
        print(h.nodes[0], path);
        std::vector<Level> stack{{0, 0, 0}};
        while (!stack.empty()) {
            Level& level = stack.back();
            const ImageNode& folder = h.nodes[size_t(level.nFolder)];
            if (level.nNext == folder.children.size()) {
                stack.pop_back();
                continue;
            }
            const int32_t index = folder.children[level.nNext++];
            const ImageNode& node = h.nodes[size_t(index)];
            path.resize(level.nPathLength);
            path += "/" + EscapeControlCharacters(Utf16ToUtf8(node.name));
            print(node, path);
            if (!node.children.empty())
                stack.push_back({index, 0, path.size()});
        }
    }
}
