#include <cstdio>

#include "app/entry_points.h"

int RunGuiApplication(int, char**)
{
    std::fputs("usage: zorvane [options] SOURCE IMAGE\n", stderr);
    return 2;
}
