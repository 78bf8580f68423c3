// Compiled into every test program: the tests see the texts as an unset
// locale gives them (Japanese) and the dates as the clock and the files give
// them, whatever the shell that runs them has set. Tests of English texts and
// of reproducible images set the variables for the program they start.
#include <cstdlib>
#include <initializer_list>

namespace {

struct NeutralEnvironment {
    NeutralEnvironment()
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "SOURCE_DATE_EPOCH"})
            ::unsetenv(name);
    }
} g_neutralEnvironment;

}  // namespace
