// The INI reader on arbitrary bytes: whatever the file holds, loading it must
// not fail, and the settings saved from it must load back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/volume_settings.h"

namespace {

std::string TempPath(const char* tag)
{
    std::string tmpl = std::string("/tmp/zorvane-fuzz-") + tag + "-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        abort();
    close(fd);
    return tmpl;
}

// A value is one line in the file: line breaks are written as spaces.
CString OneLine(CString s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

bool SameDate(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

bool Same(const CVolumeSettings& a, const CVolumeSettings& b)
{
    return OneLine(a.m_strSystemId) == b.m_strSystemId && OneLine(a.m_strVolumeSet) == b.m_strVolumeSet &&
           a.m_nVolumeSetSize == b.m_nVolumeSetSize && a.m_nVolumeSequence == b.m_nVolumeSequence &&
           OneLine(a.m_strPublisher) == b.m_strPublisher && OneLine(a.m_strPreparer) == b.m_strPreparer &&
           OneLine(a.m_strApplication) == b.m_strApplication &&
           OneLine(a.m_strCopyrightFile) == b.m_strCopyrightFile &&
           OneLine(a.m_strAbstractFile) == b.m_strAbstractFile &&
           OneLine(a.m_strBibliographicFile) == b.m_strBibliographicFile &&
           SameDate(a.m_creationTime, b.m_creationTime) && SameDate(a.m_modificationTime, b.m_modificationTime) &&
           SameDate(a.m_expirationTime, b.m_expirationTime) && SameDate(a.m_effectiveTime, b.m_effectiveTime) &&
           OneLine(a.m_strUdfImplId) == b.m_strUdfImplId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = TempPath("ini-in");
    static const std::string output = TempPath("ini-out");
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CVolumeSettings loaded;
    loaded.LoadProfile(input);
    unlink(output.c_str());
    if (!loaded.SaveProfile(output))
        abort();
    CVolumeSettings reloaded;
    reloaded.LoadProfile(output);
    if (!Same(loaded, reloaded))
        abort();
    return 0;
}
