// The one symbol zorvane-gui.so exports: the executable resolves it with
// dlsym after dlopen. Everything else of the module (zorvane_app,
// zorvane_core) stays inside it (linked with --exclude-libs).
#include <string_view>
#include <type_traits>

#include "app/entry_points.h"

extern "C" __attribute__((visibility("default"))) int ZorvaneGuiMain(int argc, char** argv)
{
    return RunGuiApplication(argc, argv);
}

// The executable looks the entry up by this name and calls it through this type.
static_assert(std::string_view(GUI_MODULE_ENTRY_NAME) == "ZorvaneGuiMain");
static_assert(std::is_same_v<decltype(&ZorvaneGuiMain), GuiModuleEntry>);
