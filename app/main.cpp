#include "app/entry_points.h"

int main(int argc, char** argv)
{
    if (argc <= 1)
        return RunGuiModule(argc, argv);
    return RunCommandLine(argc, argv);
}
