// Message box and beep as replaceable hooks. Core code calls ShowMessageBox
// and Beep; the Qt application, the command line and the tests each install
// their own handler, so nothing blocks where no one can answer.
#pragma once

#include <functional>

#include "platform/framework.h"

enum MessageBoxIcon { MB_ICON_NONE = 0, MB_ICON_INFORMATION, MB_ICON_WARNING, MB_ICON_ERROR, MB_ICON_QUESTION };

enum MessageBoxButtons { MB_BUTTONS_OK = 0, MB_BUTTONS_YESNO, MB_BUTTONS_OKCANCEL };

enum MessageBoxResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

typedef std::function<int(const CString& text, const CString& caption, int icon, int buttons)> MessageBoxHandler;
typedef std::function<void()> BeepHandler;

// Installs a handler; returns the previous one. A null handler restores the
// default (text to standard error, answer IDOK / IDYES).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
BeepHandler SetBeepHandler(BeepHandler handler);

int ShowMessageBox(const CString& text, const CString& caption, int icon = MB_ICON_WARNING, int buttons = MB_BUTTONS_OK);
void Beep();

// The application's title, used as the caption of message boxes.
CString GetAppTitle();
void SetAppTitle(const CString& title);
