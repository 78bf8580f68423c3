// The outside programs that read images back in the tests (isoinfo,
// xorriso, bsdtar, 7-Zip, udfinfo, pycdlib, ...).
#pragma once

#include <string>

namespace testsupport {

// True when the outside reader `program` (a name searched in PATH, or a
// path; "pycdlib": the module of Debian's python3) is installed. When it is not, the running test fails if the
// environment variable CI is set (the test command installs every reader,
// so a missing one is a broken machine), and is reported as skipped, with
// the program's name, otherwise. Either way the caller leaves out the checks
// that need the program and goes on with the rest, so one missing reader
// never passes for a test that ran.
bool ReaderAvailable(const std::string& program);

// A missing reader as ReaderAvailable reports it: a failure under CI, a
// skip otherwise.
void ReportMissingReader(const std::string& program);
// For the child of RunInChild, whose test results never reach the test:
// from now on ReaderAvailable writes the name of a missing reader, one a
// line, to `fd`, and RunInChild reports it in the parent.
void NoteMissingReadersIn(int fd);

// True when CI is set in the environment (to anything but the empty text).
bool RunningUnderCi();

}  // namespace testsupport
