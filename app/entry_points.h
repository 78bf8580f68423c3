// The two faces of the one executable.
#pragma once

// The command line: zorvane [options] SOURCE IMAGE, zorvane --size ...
int RunCommandLine(int argc, char** argv);
// The Qt application (no arguments).
int RunGuiApplication(int argc, char** argv);
