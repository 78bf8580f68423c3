// How many threads the helper pools start (the read-ahead of files, the
// folder prefetch, the shared work on a large folder): one policy for all.
#pragma once

// Processors this process may run on: its CPU affinity (taskset, cgroup
// cpusets), else the machine's count; at least 1.
unsigned UsableProcessors();

// Helper threads a pool starts beside its caller's thread, at most `most`:
// one fewer than the usable processors, so that the caller keeps one to
// itself, and none on one or two processors, where a helper only takes
// turns with the thread it would help.
unsigned PoolWorkers(unsigned most);
