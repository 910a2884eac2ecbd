#include "frame_memory.h"

#include <cstdlib>

void addFrameMemorySettings(std::vector<std::string>& env)
{
    const char* const settings[][2] = {
        {"MALLOC_MMAP_MAX_", "0"},
        {"MALLOC_TRIM_THRESHOLD_", "536870912"},
        {"GLIBC_TUNABLES", "glibc.malloc.hugetlb=1"},
    };
    for (const auto& [name, value] : settings)
        if (!std::getenv(name)) env.push_back(std::string(name) + "=" + value);
}
