// The ids of the last submission's jobs and its memory ask, as the next
// submission reads them from the shared folder: every id read is a job id
// (digits) as squeue takes it, or the file is damaged and names none; the
// ask a number.
#include <string>

#include "farm_slurm.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const SlurmJobs jobs = parseSlurmJobs(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& id : jobs.ids) {
        FUZZ_CHECK(!id.empty());
        for (char c : id) FUZZ_CHECK(c >= '0' && c <= '9');
    }
    FUZZ_CHECK(jobs.memMib >= 0);
    FUZZ_CHECK(!jobs.problem || jobs.ids.empty());
    return 0;
}
