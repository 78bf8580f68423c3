// Message box and beep hooks with their defaults for a terminal.
#include "platform/hooks.h"

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

std::mutex g_hookMutex;
MessageBoxHandler g_messageBoxHandler;
BeepHandler g_beepHandler;
CString g_strAppTitle = "Zorvane";

int DefaultMessageBox(const CString& text, const CString& caption, int /*icon*/, int buttons)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return buttons == MB_BUTTONS_YESNO ? IDYES : IDOK;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    MessageBoxHandler previous = std::move(g_messageBoxHandler);
    g_messageBoxHandler = std::move(handler);
    return previous;
}

BeepHandler SetBeepHandler(BeepHandler handler)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    BeepHandler previous = std::move(g_beepHandler);
    g_beepHandler = std::move(handler);
    return previous;
}

int ShowMessageBox(const CString& text, const CString& caption, int icon, int buttons)
{
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        handler = g_messageBoxHandler;
    }
    // Called outside the lock: a handler may run a modal loop for a while.
    return handler ? handler(text, caption, icon, buttons) : DefaultMessageBox(text, caption, icon, buttons);
}

void Beep()
{
    BeepHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        handler = g_beepHandler;
    }
    if (handler)
        handler();
    else if (::isatty(STDERR_FILENO))
        std::fputs("\a", stderr);
}

CString GetAppTitle()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_strAppTitle;
}

void SetAppTitle(const CString& title)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_strAppTitle = title;
}
