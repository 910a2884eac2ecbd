// The reading of the machine from folders laid out as /proc and
// /sys/fs/cgroup: cgroup v1 and v2, CPU quotas, memory limits with what is
// in use there, a Slurm allocation, and the out-of-memory killer's counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "env_setting.h"
#include "machine_reading.h"
#include "temp_dir.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

void put(const std::string& root, const std::string& path, const std::string& text)
{
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A machine of 15 processors with 22 GiB available, as a process in no
// cgroup with a limit sees it; `cores` is its affinity list.
void layMachine(const std::string& root, const std::string& cores = "0-14")
{
    put(root, "/proc/self/status", "Name:\tx\nCpus_allowed:\t7fff\nCpus_allowed_list:\t" + cores + "\n");
    put(root, "/proc/meminfo", "MemTotal:       24678064 kB\nMemFree:        20000000 kB\nMemAvailable:   23068672 kB\n");
    put(root, "/proc/vmstat", "nr_free_pages 1\noom_kill 4\n");
}

// cgroup v1 as this project's machines mount it: a hierarchy per
// controller, the process in /job/step of the memory and cpu ones.
void layV1(const std::string& root)
{
    put(root, "/proc/self/mountinfo",
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n");
    put(root, "/proc/self/cgroup", "4:memory:/job/step\n3:cpu,cpuacct:/job/step\n0::/\n");
    put(root, "/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    put(root, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n");
    put(root, "/sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_quota_us", "-1\n");
    put(root, "/sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_period_us", "100000\n");
}

// cgroup v2: one hierarchy, the process in /job/step.
void layV2(const std::string& root)
{
    put(root, "/proc/self/mountinfo", "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
    put(root, "/proc/self/cgroup", "0::/job/step\n");
    put(root, "/sys/fs/cgroup/job/step/memory.max", "max\n");
    put(root, "/sys/fs/cgroup/job/step/cpu.max", "max 100000\n");
}

TEST(MachineReading, TakesTheLeastOfTheMachineItsCgroupsAndSlurm)
{
    EnvSetting unsetCpus("SLURM_CPUS_PER_TASK", nullptr), unsetNode("SLURM_MEM_PER_NODE", nullptr),
        unsetCpu("SLURM_MEM_PER_CPU", nullptr);
    struct Case {
        const char* what;
        void (*lay)(const std::string& root);
        int cores;
        const char* coresFrom;
        uint64_t memory;
        const char* memoryFrom;
    };
    const Case cases[] = {
        {"no limits", [](const std::string& root) { layMachine(root); }, 15, "affinity", 22 * GiB, "MemAvailable"},
        {"an affinity of some cores", [](const std::string& root) { layMachine(root, "0-3,8,10-11"); }, 7,
         "affinity", 22 * GiB, "MemAvailable"},
        {"v1: a memory limit above, less its working set, and a CPU quota of 2.5 cores",
         [](const std::string& root) {
             layMachine(root), layV1(root);
             put(root, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes", std::to_string(10 * GiB) + "\n");
             put(root, "/sys/fs/cgroup/memory/job/memory.usage_in_bytes", std::to_string(3 * GiB) + "\n");
             put(root, "/sys/fs/cgroup/memory/job/memory.stat",
                 "cache 1\ninactive_file 7\ntotal_inactive_file " + std::to_string(GiB) + "\n");
             put(root, "/sys/fs/cgroup/memory/job/step/memory.limit_in_bytes", std::to_string(12 * GiB) + "\n");
             put(root, "/sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_quota_us", "250000\n");
         },
         3, "cgroup cpu.cfs_quota_us of /sys/fs/cgroup/cpu,cpuacct/job/step", 8 * GiB,
         "cgroup memory.limit_in_bytes of /sys/fs/cgroup/memory/job: 10.0 GiB, 2.0 GiB in use"},
        {"v2: a memory limit on the process's own cgroup, a CPU quota above it",
         [](const std::string& root) {
             layMachine(root), layV2(root);
             put(root, "/sys/fs/cgroup/job/step/memory.max", std::to_string(3 * GiB) + "\n");
             put(root, "/sys/fs/cgroup/job/step/memory.current", std::to_string(GiB / 2) + "\n");
             put(root, "/sys/fs/cgroup/job/step/memory.stat", "anon 1\ninactive_file 0\n");
             put(root, "/sys/fs/cgroup/job/cpu.max", "200000 100000\n");
         },
         2, "cgroup cpu.max of /sys/fs/cgroup/job", 5 * GiB / 2,
         "cgroup memory.max of /sys/fs/cgroup/job/step: 3.0 GiB, 512 MiB in use"},
        {"v2 with no limits set", [](const std::string& root) { layMachine(root), layV2(root); }, 15, "affinity",
         22 * GiB, "MemAvailable"},
    };
    for (const Case& c : cases) {
        TempDir root;
        c.lay(root.path);
        const MachineReading machine = readMachine(root.path);
        EXPECT_EQ(c.cores, machine.cores) << c.what;
        EXPECT_EQ(c.coresFrom, machine.coresFrom) << c.what;
        EXPECT_EQ(c.memory, machine.memory) << c.what;
        EXPECT_EQ(c.memoryFrom, machine.memoryFrom) << c.what;
    }
}

// A Slurm task's allocation bounds both: its CPUs, and its memory per node
// or per CPU times its CPUs, whichever Slurm was asked for.
TEST(MachineReading, KeepsWithinASlurmAllocation)
{
    TempDir root;
    layMachine(root.path), layV2(root.path);
    {
        EnvSetting cpus("SLURM_CPUS_PER_TASK", "4"), node("SLURM_MEM_PER_NODE", "3072"),
            cpu("SLURM_MEM_PER_CPU", nullptr);
        const MachineReading machine = readMachine(root.path);
        EXPECT_EQ(4, machine.cores);
        EXPECT_EQ("SLURM_CPUS_PER_TASK", machine.coresFrom);
        EXPECT_EQ(3 * GiB, machine.memory);
        EXPECT_EQ("SLURM_MEM_PER_NODE 3072 MB", machine.memoryFrom);
        EXPECT_EQ("4 cores (SLURM_CPUS_PER_TASK), 3.0 GiB (SLURM_MEM_PER_NODE 3072 MB)", machineText(machine));
    }
    {
        EnvSetting cpus("SLURM_CPUS_PER_TASK", "2"), node("SLURM_MEM_PER_NODE", nullptr),
            cpu("SLURM_MEM_PER_CPU", "1536");
        const MachineReading machine = readMachine(root.path);
        EXPECT_EQ(3 * GiB, machine.memory);
        EXPECT_EQ("SLURM_MEM_PER_CPU 1536 MB times 2 CPUs", machine.memoryFrom);
    }
}

// The out-of-memory killer's count is read in the process's own memory
// cgroup where there is one, else on the whole machine.
TEST(MachineReading, SeesAnOutOfMemoryKillSinceAReading)
{
    for (bool v2 : {false, true}) {
        TempDir root;
        layMachine(root.path);
        v2 ? layV2(root.path) : layV1(root.path);
        const std::string events =
            v2 ? "/sys/fs/cgroup/job/step/memory.events" : "/sys/fs/cgroup/memory/job/step/memory.oom_control";
        const std::string line = v2 ? "low 0\nhigh 0\nmax 3\noom 1\noom_kill " : "oom_kill_disable 0\nunder_oom 0\noom_kill ";
        put(root.path, events, line + "1\n");
        const OomKills before = readOomKills(root.path);
        EXPECT_EQ(1, before.cgroup) << v2;
        EXPECT_EQ(4, before.machine) << v2;
        put(root.path, "/proc/vmstat", "oom_kill 5\n");   // another cgroup's
        EXPECT_FALSE(oomKilledSince(before, root.path)) << v2;
        put(root.path, events, line + "2\n");
        EXPECT_TRUE(oomKilledSince(before, root.path)) << v2;
    }
    // Without a memory cgroup, the machine's count.
    TempDir root;
    layMachine(root.path);
    const OomKills before = readOomKills(root.path);
    EXPECT_EQ(-1, before.cgroup);
    EXPECT_FALSE(oomKilledSince(before, root.path));
    put(root.path, "/proc/vmstat", "oom_kill 5\n");
    EXPECT_TRUE(oomKilledSince(before, root.path));
}

TEST(MachineReading, SaysSizesInMibAndGib)
{
    EXPECT_EQ("512 MiB", memoryText(GiB / 2));
    EXPECT_EQ("1023 MiB", memoryText(GiB - (1 << 20)));
    EXPECT_EQ("10.0 GiB", memoryText(10 * GiB));
    EXPECT_EQ("1.5 GiB", memoryText(3 * GiB / 2));
}

// This machine, as it is: at least a core, and some memory from a source it
// names.
TEST(MachineReading, ReadsThisMachine)
{
    const MachineReading machine = readMachine();
    EXPECT_GE(machine.cores, 1);
    EXPECT_GT(machine.memory, 0u);
    EXPECT_FALSE(machine.coresFrom.empty());
    EXPECT_FALSE(machine.memoryFrom.empty());
}

}  // namespace
