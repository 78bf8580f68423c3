#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/small_file.h"
#include "platform/text.h"

namespace {

const char UTF8_BOM[] = "\xEF\xBB\xBF";

CString Trim(const CString& s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == CString::npos)
        return CString();
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// The file's lines (a UTF-8 byte order mark before the first line is
// dropped), or the failure of a file that cannot be read (only a regular
// file of bounded size is read).
CResult<std::vector<CString>> ReadLines(const CString& path)
{
    CResult<CString> read = ReadSmallFile(path);
    if (!read)
        return read.Failure();
    CString& text = read.Value();
    if (text.compare(0, 3, UTF8_BOM) == 0)
        text.erase(0, 3);
    std::vector<CString> lines = SplitLines(text);
    // The last line loses a carriage return without a line feed as well.
    if (!text.empty() && text.back() == '\r')
        lines.back().pop_back();
    return lines;
}

// "[name]" lines: the name, else "" with false.
bool ParseSectionLine(const CString& line, CString* pName)
{
    CString t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == CString::npos)
        return false;
    *pName = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" lines: true with both parts.
bool ParseKeyLine(const CString& line, CString* pKey, CString* pValue)
{
    CString t = Trim(line);
    if (t.empty() || t.front() == ';')
        return false;
    size_t eq = line.find('=');
    if (eq == CString::npos)
        return false;
    *pKey = Trim(line.substr(0, eq));
    *pValue = line.substr(eq + 1);
    return true;
}

// Where a section starts and ends within the lines: [begin, end) are the lines
// after its header up to the next header.
struct SectionRange {
    bool bFound = false;
    size_t nHeader = 0;
    size_t nEnd = 0;
};

SectionRange FindSection(const std::vector<CString>& lines, const CString& section)
{
    SectionRange range;
    for (size_t i = 0; i < lines.size(); ++i) {
        CString name;
        if (!ParseSectionLine(lines[i], &name))
            continue;
        if (range.bFound) {
            range.nEnd = i;
            return range;
        }
        if (EqualsAsciiNoCase(name, section)) {
            range.bFound = true;
            range.nHeader = i;
        }
    }
    range.nEnd = lines.size();
    return range;
}

bool FindValue(const std::vector<CString>& lines, const CString& section, const CString& key, CString* pValue)
{
    SectionRange range = FindSection(lines, section);
    if (!range.bFound)
        return false;
    for (size_t i = range.nHeader + 1; i < range.nEnd; ++i) {
        CString k, v;
        if (ParseKeyLine(lines[i], &k, &v) && EqualsAsciiNoCase(k, key)) {
            *pValue = v;
            return true;
        }
    }
    return false;
}

uint32_t ParseProfileNumber(const CString& value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t number = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        number = number * 10u + static_cast<uint32_t>(value[i] - '0');
        ++i;
    }
    return negative ? 0u - number : number;
}

// Writes all lines to a temporary file beside the target and renames it over
// the target, so a failed write leaves the old file whole.
bool WriteLines(const CString& path, const std::vector<CString>& lines)
{
    CString temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const CString& line : lines)
            out << line << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

CProfileFile::CProfileFile(const CString& iniPath)
{
    CResult<std::vector<CString>> read = ReadLines(iniPath);
    if (read)  // a file that cannot be read is empty
        m_lines = std::move(read).Value();
}

CString CProfileFile::GetText(const CString& section, const CString& key, const CString& def) const
{
    CString value;
    return FindValue(m_lines, section, key, &value) ? value : def;
}

uint32_t CProfileFile::GetNumber(const CString& section, const CString& key, uint32_t def) const
{
    CString value;
    return FindValue(m_lines, section, key, &value) ? ParseProfileNumber(value) : def;
}

CString GetProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& def)
{
    return CProfileFile(iniPath).GetText(section, key, def);
}

uint32_t GetProfileNumber(const CString& iniPath, const CString& section, const CString& key, uint32_t def)
{
    return CProfileFile(iniPath).GetNumber(section, key, def);
}

bool WriteProfileText(const CString& iniPath, const CString& section, const CString& key, const CString& value)
{
    CString oneLine = value;
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::vector<CString> lines;
    // A missing file starts empty; one that is there but cannot be read (a
    // FIFO, a device, a huge file) is left alone rather than replaced.
    CResult<std::vector<CString>> read = ReadLines(iniPath);
    if (read)
        lines = std::move(read).Value();
    else if (read.Failure().nErrno != ENOENT)
        return false;
    CString newLine = key + "=" + oneLine;
    SectionRange range = FindSection(lines, section);
    if (!range.bFound) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back(CString());
        lines.push_back("[" + section + "]");
        lines.push_back(newLine);
        return WriteLines(iniPath, lines);
    }
    size_t insertAt = range.nHeader + 1;
    for (size_t i = range.nHeader + 1; i < range.nEnd; ++i) {
        CString k, v;
        if (ParseKeyLine(lines[i], &k, &v) && EqualsAsciiNoCase(k, key)) {
            lines[i] = newLine;
            return WriteLines(iniPath, lines);
        }
        if (!Trim(lines[i]).empty())
            insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    return WriteLines(iniPath, lines);
}

bool WriteProfileNumber(const CString& iniPath, const CString& section, const CString& key, uint32_t value)
{
    return WriteProfileText(iniPath, section, key, std::to_string(value));
}
