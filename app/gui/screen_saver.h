// Holds the desktop's screen saver off through its D-Bus service
// (org.freedesktop.ScreenSaver Inhibit / UnInhibit). Where there is no such
// service, nothing happens.
#pragma once

#include <cstdint>

#include <QString>

class CScreenSaverInhibitor {
public:
    CScreenSaverInhibitor() = default;
    ~CScreenSaverInhibitor();

    // True when the service held the screen saver off for us.
    bool Inhibit(const QString& application, const QString& reason);
    // Lets the screen saver run again, when Inhibit succeeded.
    void Release();

private:
    uint32_t m_nCookie = 0;
    bool m_bHeld = false;
};
