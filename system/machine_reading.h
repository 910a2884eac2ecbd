// What this process may use of the machine it runs on: its cores and its
// memory, each with where the figure comes from, read once from /proc, the
// cgroups it is in and a Slurm allocation, the way container runtimes read
// their limits. A run sizes its render workers and its encoder from it.
//
// Cores: the processors it may run on (its affinity), within every CPU
// quota on its cgroup's path (v1 cpu.cfs_quota_us over cpu.cfs_period_us,
// v2 cpu.max; a fraction of a core counts as a core) and within a Slurm
// task's CPUs (SLURM_CPUS_PER_TASK).
//
// Memory: the least of the machine's MemAvailable, every memory limit on its
// cgroup's path (v1 memory.limit_in_bytes, v2 memory.max) less what is in
// use there (its working set: the usage less the inactive file pages, which
// the kernel takes back first, as container tools count it), and a Slurm
// allocation (SLURM_MEM_PER_NODE, or SLURM_MEM_PER_CPU times the task's
// CPUs).
#pragma once

#include <cstdint>
#include <string>

struct MachineReading {
    int cores = 1;
    std::string coresFrom;    // "affinity", "cgroup cpu.max of /sys/fs/cgroup/a", "SLURM_CPUS_PER_TASK"
    uint64_t memory = 0;      // bytes it may use now
    std::string memoryFrom;   // "MemAvailable", "cgroup memory.max of /sys/fs/cgroup/a: 10.0 GiB, 1.2 GiB in use", ...
};

// Reads the machine as this process sees it. `root` is prepended to every
// path read (/proc/self/status, /proc/self/cgroup, /proc/self/mountinfo,
// /proc/meminfo and the cgroup files): "" for the real ones, a folder laid
// out as them for tests. The Slurm figures come from the environment.
MachineReading readMachine(const std::string& root = "");

// "15 cores (affinity), 22.5 GiB (MemAvailable)"
std::string machineText(const MachineReading& machine);

// "512 MiB", "10.0 GiB": a size in bytes for messages, in MiB below a GiB.
std::string memoryText(uint64_t bytes);

// How many processes the kernel's out-of-memory killer has ended: on the
// whole machine (/proc/vmstat oom_kill) and in this process's memory
// cgroup with those below it (v2 memory.events, v1 memory.oom_control).
// Where a count cannot be read it is -1.
struct OomKills {
    long long machine = -1;
    long long cgroup = -1;
};
OomKills readOomKills(const std::string& root = "");

// Whether the out-of-memory killer ended a process since `before` was read:
// in this process's cgroup where its count can be read, else on the
// machine.
bool oomKilledSince(const OomKills& before, const std::string& root = "");

// Whether a child that ended with wait status `status` was ended by the
// out-of-memory killer: by SIGKILL, with the killer's count up since
// `before` was read (oomKilledSince).
bool killedForMemory(int status, const OomKills& before, const std::string& root = "");
