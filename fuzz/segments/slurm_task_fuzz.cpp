// The Slurm task file every job of a submission reads from the shared
// folder: read, and where it reads, written and read back alike.
#include <string>

#include "farm_slurm.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    SlurmTask task;
    if (parseSlurmTask(std::string(reinterpret_cast<const char*>(data), size), task)) return 0;
    for (const FrameRange& range : task.ranges) FUZZ_CHECK(0 <= range.first && range.first <= range.last);
    const std::string text = slurmTaskText(task);
    SlurmTask again;
    FUZZ_CHECK(!parseSlurmTask(text, again));
    FUZZ_CHECK(slurmTaskText(again) == text);
    return 0;
}
