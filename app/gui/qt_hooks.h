// Message boxes and beeps of the Qt application: the handlers behind
// ShowMessageBox and Beep (platform/hooks.h). A box asked for on another
// thread is shown on the user-interface thread while that thread waits.
#pragma once

#include <memory>

#include "platform/framework.h"

class QDialog;
class QWidget;

void InstallQtMessageHooks();

class QTranslator;

// In Japanese, makes Qt's own texts (the file dialogs, their questions, the
// standard buttons) Japanese too: loads Qt's translation, when installed,
// into translator and installs it. False in English or when it is missing.
bool LoadQtTranslation(QTranslator* translator);

// The box a message shows: a QMessageBox, or, when its text is taller than
// the screen would hold, a dialog with the text in a scrolling list above
// its buttons, which stay on the screen. exec() gives the
// QMessageBox::StandardButton chosen.
std::unique_ptr<QDialog> CreateMessageBox(const CString& text, const CString& caption, int icon, int buttons,
                                          QWidget* parent);
