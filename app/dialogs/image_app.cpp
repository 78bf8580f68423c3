#include "app/dialogs/image_app.h"

#include "platform/module.h"

CImageApp theApp;

namespace {

// Position of the "." that begins the extension of the path's file name, or
// npos when the file name has none.
}  // namespace

void CImageApp::SetIniPath()
{
    m_strProfileName = GetIniPath();
}

const CString& GetProfilePath()
{
    return theApp.m_strProfileName;
}
