// Loading the Qt application on demand: the executable itself links no Qt,
// so the command line starts without mapping and relocating the Qt
// libraries; only a start without arguments loads zorvane-gui.so.
//
// The module is looked for beside the executable (the build tree, a
// portable folder), then in the installed location relative to the
// executable (ZORVANE_GUI_MODULE_DIR, e.g. ../lib/zorvane from bin/), so an
// install moved to another prefix still finds its module.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry_points.h"
#include "platform/module.h"

#ifndef ZORVANE_GUI_MODULE_DIR
#define ZORVANE_GUI_MODULE_DIR "../lib/zorvane"
#endif

namespace {

// The folder of the running executable, with its trailing slash; empty
// when /proc/self/exe cannot be read.
std::string ExecutableFolder()
{
    const std::string exe = GetModulePath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return exe.substr(0, slash + 1);
}

// The loader's last error as one line.
std::string LoaderError()
{
    const char* error = ::dlerror();
    std::string text = error != nullptr ? error : "unknown error";
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

void ReportFailure(const std::string& reason)
{
    std::fprintf(stderr,
                 "zorvane: the window could not be loaded (%s); use the command line "
                 "(zorvane [options] SOURCE IMAGE).\n",
                 reason.c_str());
}

}  // namespace

int RunGuiModule(int argc, char** argv)
{
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        ReportFailure("the executable's own path is unknown");
        return 1;
    }
    const std::vector<std::string> candidates = {
        folder + GUI_MODULE_FILE_NAME,
        // The folder of /proc/self/exe has no symbolic links, so ".." can
        // be resolved by the letters.
        std::filesystem::path(folder + ZORVANE_GUI_MODULE_DIR "/" + GUI_MODULE_FILE_NAME).lexically_normal(),
    };

    // The first candidate that exists is the one to load; its error is the
    // one worth showing. When none exists, the last attempt's error names
    // the installed location.
    void* handle = nullptr;
    std::string error;
    for (const std::string& path : candidates) {
        const bool exists = ::access(path.c_str(), F_OK) == 0;
        if (!exists && &path != &candidates.back())
            continue;
        // RTLD_NOW: an unresolved symbol fails here, not in the middle of
        // the window's life. RTLD_LOCAL: its symbols stay its own.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            break;
        error = LoaderError();
        if (exists)
            break;
    }
    if (handle == nullptr) {
        ReportFailure(error);
        return 1;
    }

    ::dlerror();
    void* symbol = ::dlsym(handle, GUI_MODULE_ENTRY_NAME);
    if (symbol == nullptr) {
        ReportFailure(LoaderError());
        ::dlclose(handle);
        return 1;
    }
    const GuiModuleEntry entry = reinterpret_cast<GuiModuleEntry>(symbol);
    // The module stays loaded until the process ends: Qt registers exit
    // handlers and thread-local cleanups that must find its code.
    return entry(argc, argv);
}
