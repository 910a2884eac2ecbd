// How a child that allocates and frees frame-sized buffers (the encoder, a
// render worker) should keep its memory: entries for its environment that
// set glibc's malloc. They change how fast the child runs, never what it
// makes.
#pragma once

#include <string>
#include <vector>

// Appends to `env`, each unless this process's own environment sets that
// name already (a setting of the user's own stays as it is):
// - MALLOC_MMAP_MAX_=0 and MALLOC_TRIM_THRESHOLD_=536870912: a big buffer
//   that is freed stays in the heap and serves the next frame, where glibc
//   would give it back to the system at each free and fault the next one in
//   again page by page;
// - GLIBC_TUNABLES=glibc.malloc.hugetlb=1: the heap is marked for
//   transparent huge pages (madvise), so that what is allocated there is
//   mapped 2 MiB at a time, not 4 KiB: far fewer misses of the processor's
//   address translation cache and far fewer page faults. Where the system
//   gives no such pages ("never"), or glibc does not know the setting
//   (before 2.35), nothing changes. A GLIBC_TUNABLES of the user's own,
//   whatever it sets, is left whole.
void addFrameMemorySettings(std::vector<std::string>& env);
