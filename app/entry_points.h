// The two faces of the one executable.
#pragma once

// The command line: zorvane [options] SOURCE IMAGE, zorvane --size ...
int RunCommandLine(int argc, char** argv);

// The Qt application (no arguments). It lives in the shared module
// zorvane-gui.so, so that command-line runs never map Qt; tests/app link it
// directly through zorvane_app.
int RunGuiApplication(int argc, char** argv);

// Started without arguments: loads the application's module and runs it.
// Prints one line and returns 1 when the module cannot be loaded (or when
// the executable was built without its window).
int RunGuiModule(int argc, char** argv);

// The module's file name and its one exported entry point, which calls
// RunGuiApplication.
constexpr const char GUI_MODULE_FILE_NAME[] = "zorvane-gui.so";
constexpr const char GUI_MODULE_ENTRY_NAME[] = "ZorvaneGuiMain";
extern "C" {
typedef int (*GuiModuleEntry)(int argc, char** argv);
}
