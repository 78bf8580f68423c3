/*
 * Sizes helper pools from the calling thread's affinity mask, read afresh on each call.
 */
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

unsigned UsableProcessors()
{
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        count = unsigned(CPU_COUNT(&set));
    // Still 0 when the affinity call failed, as when the kernel's mask outgrows cpu_set_t.
    if (count == 0)
        count = std::thread::hardware_concurrency();
    // hardware_concurrency() may itself return 0.
    return std::max(count, 1u);
}

unsigned PoolWorkers(unsigned most)
{
    const unsigned processors = UsableProcessors();
    // With `most` 4, 3 processors give 2 and 16 give 4.
    return processors <= 2 ? 0 : std::min(most, processors - 1);
}
