#include "app/gui/image_app.h"

#include "platform/module.h"

CImageApp theApp;

namespace {

// Position of the "." that begins the extension of the path's file name, or
// npos when the file name has none.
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

CString IniPathFromModulePath(const CString& modulePath)
{
    if (modulePath.empty())
        return CString();
    size_t dot = ExtensionDot(modulePath);
    return (dot == CString::npos ? modulePath : modulePath.substr(0, dot)) + ".INI";
}

CString AppTitleFromModulePath(const CString& modulePath)
{
    size_t nameStart = modulePath.rfind('/');
    nameStart = nameStart == CString::npos ? 0 : nameStart + 1;
    size_t dot = ExtensionDot(modulePath);
    size_t end = dot == CString::npos ? modulePath.size() : dot;
    return modulePath.substr(nameStart, end - nameStart);
}

void CImageApp::SetIniPath()
{
    m_strProfileName = IniPathFromModulePath(GetModulePath());
}

const CString& GetProfilePath()
{
    return theApp.m_strProfileName;
}
