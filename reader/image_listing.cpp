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
        std::vector<std::pair<int32_t, CString>> stack{{0, CString()}};
        while (!stack.empty()) {
            auto [index, path] = stack.back();
            stack.pop_back();
            const ImageNode& node = h.nodes[size_t(index)];
            CString text = CString(HierarchyName(h.nKind)) + "\t" + std::to_string(node.nSize) + "\t" +
                           FormatImageTime(node.time) + "\t";
            if (verbose)
                text += Extents(h, node) + "\t";
            line(text + (node.bDirectory ? path + "/" : path));
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                stack.push_back({*it, path + "/" + EscapeControlCharacters(Utf16ToUtf8(h.nodes[size_t(*it)].name))});
        }
    }
}
