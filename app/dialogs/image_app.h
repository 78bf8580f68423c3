// The application object: the INI path beside the executable, the settings
// it loads at start-up, and the main dialog's modal run.
#pragma once

#include "app/shared/image_choices.h"
#include "platform/framework.h"

class CImageApp {
public:
    // The whole life of the program: loads the settings and the exclusion
    // list, runs the main dialog; always returns 0 (Qt layer).
    BOOL InitInstance(int& argc, char** argv);
    // Sets m_strProfileName to the INI path of the running executable.
    void SetIniPath();

    CString m_strProfileName;  // the INI file
};

extern CImageApp theApp;

// The INI file the volume information is loaded from and saved to.
const CString& GetProfilePath();

