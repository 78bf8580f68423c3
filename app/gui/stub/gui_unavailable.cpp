// The executable built without the Qt application.
#include <cstdio>

#include "app/entry_points.h"

int RunGuiModule(int, char**)
{
    std::fputs("zorvane: built without its window; use the command line (zorvane [options] SOURCE IMAGE).\n", stderr);
    return 1;
}
