// A memory cgroup made for one test, as a machine with less memory: a child
// of this process's own memory cgroup with a limit of its own, the programs
// run in it through a shell that moves itself there first. Removed at the
// end, with anything still in it ended. Making one needs root and a kernel
// with a memory controller (cgroup v1, or v2 where the controller can be
// given to a child).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MemoryCgroup {
    std::string path;        // its folder; "" when it could not be made
    bool v2 = false;
    std::string whyNot;      // why it could not be made, for a test that skips

    explicit MemoryCgroup(uint64_t limit);
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    // The command that runs `program` with `args` in the cgroup.
    std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) const;
    // How many processes the out-of-memory killer ended in it; -1 unknown.
    long long oomKills() const;
    // The most it held (v1 memory.max_usage_in_bytes, v2 memory.peak where
    // the kernel has it); 0 unknown.
    uint64_t peak() const;
};
