// Compiled into every test program: the tests see the texts in Japanese,
// the readers they start read UTF-8 names (C.UTF-8), and the dates are those
// of the clock and the files, whatever the shell that runs them has set.
// Tests of English texts and of reproducible images set the variables for
// the program they start (RunZorvane starts it in Japanese unless told).
#include <cstdlib>
#include <initializer_list>

#include "platform/string_table.h"

namespace {

struct NeutralEnvironment {
    NeutralEnvironment()
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "SOURCE_DATE_EPOCH"})
            ::unsetenv(name);
        ::setenv("LANG", "C.UTF-8", 1);
        SetTextLanguage(TEXT_JAPANESE);
    }
} g_neutralEnvironment;

}  // namespace
