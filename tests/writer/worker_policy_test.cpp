#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/folder_prefetch.h"
#include "writer/read_ahead.h"

namespace {

// Runs the test's thread on the first `count` processors it may use, and
// gives the old affinity back at its end.
class Pinned {
public:
    explicit Pinned(unsigned count)
    {
        CPU_ZERO(&m_old);
        m_ok = ::sched_getaffinity(0, sizeof m_old, &m_old) == 0 && unsigned(CPU_COUNT(&m_old)) >= count;
        if (!m_ok)
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &m_old)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        m_ok = ::sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Pinned() { ::sched_setaffinity(0, sizeof m_old, &m_old); }
    bool Ok() const { return m_ok; }

private:
    cpu_set_t m_old;
    bool m_ok = false;
};

}  // namespace

// Every pool counts the processors the process may use, not the machine's:
// pinned to one or two of them (taskset), no pool starts a helper, nor the
// stream of the large files; on more, one fewer than there are, up to the
// pool's own limit.
TEST(Processors, EveryPoolFollowsTheAffinity)
{
    struct Case {
        unsigned pinned;
        unsigned workers;  // for a pool of at most 4
    };
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 2}, Case{8, 4}}) {
        Pinned pin(c.pinned);
        if (!pin.Ok())
            continue;  // fewer processors here
        SCOPED_TRACE(c.pinned);
        EXPECT_EQ(UsableProcessors(), c.pinned);
        EXPECT_EQ(PoolWorkers(4), c.workers);
        EXPECT_EQ(CFolderPrefetch::DefaultWorkers(), c.workers);
        EXPECT_EQ(CReadAhead::DefaultWorkers(), c.workers);
        EXPECT_LE(CReadAhead::MostWorkers(), c.pinned <= 2 ? 0u : c.pinned - 1);
        EXPECT_EQ(CReadAhead::StreamHelps(), c.workers > 0);
    }
}
