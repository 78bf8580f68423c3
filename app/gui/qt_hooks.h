// Message boxes and beeps of the Qt application: the handlers behind
// ShowMessageBox and Beep (platform/hooks.h). A box asked for on another
// thread is shown on the user-interface thread while that thread waits.
#pragma once

void InstallQtMessageHooks();

class QTranslator;

// In Japanese, makes Qt's own texts (the file dialogs, their questions, the
// standard buttons) Japanese too: loads Qt's translation, when installed,
// into translator and installs it. False in English or when it is missing.
bool LoadQtTranslation(QTranslator* translator);
