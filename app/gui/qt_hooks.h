// Message boxes and beeps of the Qt application: the handlers behind
// ShowMessageBox and Beep (platform/hooks.h). A box asked for on another
// thread is shown on the user-interface thread while that thread waits.
#pragma once

void InstallQtMessageHooks();
