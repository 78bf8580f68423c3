#include <cstdio>

#include "app/entry_points.h"

int RunCommandLine(int, char**)
{
    std::fputs("usage: zorvane [options] SOURCE IMAGE\n", stderr);
    return 2;
}
