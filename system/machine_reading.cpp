#include "machine_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "whole_files.h"

namespace {

// v1 writes a limit of "none" as the largest page-aligned 63-bit number.
constexpr uint64_t NO_LIMIT = uint64_t(1) << 60;

std::string fileText(const std::string& path)
{
    std::string text;
    if (readTextFile(path, text)) return "";
    return text;
}

// The whole number that `text` begins with (after blanks), or -1.
long long leadingNumber(const std::string& text)
{
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    if (*start < '0' || *start > '9') return -1;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(start, &end, 10);
    return value > uint64_t(INT64_MAX) ? INT64_MAX : (long long)value;
}

// The number after "NAME" on the line of `text` that begins with it ("NAME
// 123", "NAME: 123 kB"), or -1.
long long namedNumber(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, name.size(), name) != 0) continue;
        std::string rest = line.substr(name.size());
        if (!rest.empty() && rest[0] != ' ' && rest[0] != ':' && rest[0] != '\t') continue;
        if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
        return leadingNumber(rest);
    }
    return -1;
}

// How many processors a list such as "0-3,8,10-11" names, or 0.
int processorsInList(const std::string& list)
{
    int count = 0;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        const size_t dash = part.find('-');
        const long long first = leadingNumber(part.substr(0, dash));
        const long long last = dash == std::string::npos ? first : leadingNumber(part.substr(dash + 1));
        if (first < 0 || last < first) return 0;
        count += int(last - first + 1);
    }
    return count;
}

// One hierarchy of cgroups this process is in, where it is mounted: the
// folders from its own cgroup up to the hierarchy's root, its own first.
struct CgroupPath {
    bool v2 = false;
    std::vector<std::string> folders;
};

// A mounted cgroup hierarchy: v2, or v1 with its controllers.
struct CgroupMount {
    bool v2 = false;
    std::string controllers;   // v1: the super options, "rw,memory"
    std::string root;          // the cgroup the mount shows as its top
    std::string point;         // where it is mounted
};

std::vector<CgroupMount> cgroupMounts(const std::string& root)
{
    std::vector<CgroupMount> mounts;
    std::istringstream lines(fileText(root + "/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [FIELDS...] - TYPE SOURCE SUPER
        std::istringstream words(line);
        std::string id, parent, device, mountRoot, point, word;
        words >> id >> parent >> device >> mountRoot >> point;
        while (words >> word && word != "-") {
        }
        std::string type, source, super;
        words >> type >> source >> super;
        if (type == "cgroup2") mounts.push_back({true, "", mountRoot, point});
        else if (type == "cgroup") mounts.push_back({false, "," + super + ",", mountRoot, point});
    }
    return mounts;
}

// Whether v1 options ",rw,cpu,cpuacct," name `controller`.
bool namesController(const std::string& options, const std::string& controller)
{
    return options.find("," + controller + ",") != std::string::npos;
}

// The folders of this process's cgroup for `controller` ("memory", "cpu"),
// on every hierarchy that can hold its files: the v1 hierarchy of that
// controller, and the v2 one.
std::vector<CgroupPath> cgroupPaths(const std::string& root, const std::string& controller)
{
    std::vector<CgroupPath> paths;
    const std::vector<CgroupMount> mounts = cgroupMounts(root);
    std::istringstream lines(fileText(root + "/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        // ID:CONTROLLERS:PATH; v2's line is "0::PATH"
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        const bool v2 = controllers == ",,";
        if (!v2 && !namesController(controllers, controller)) continue;
        for (const CgroupMount& mount : mounts) {
            if (mount.v2 != v2 || (!v2 && !namesController(mount.controllers, controller))) continue;
            // The part of the path below the mount's top.
            if (path.compare(0, mount.root.size(), mount.root) != 0) continue;
            std::string below = path.substr(mount.root == "/" ? 0 : mount.root.size());
            CgroupPath found{v2, {}};
            for (;;) {
                while (below.size() > 1 && below.back() == '/') below.pop_back();
                found.folders.push_back(root + mount.point + (below == "/" ? "" : below));
                if (below.empty() || below == "/") break;
                below = below.substr(0, below.rfind('/'));
            }
            paths.push_back(found);
            break;
        }
    }
    return paths;
}

// The folder as messages name it: without the test's root.
std::string shownFolder(const std::string& folder, const std::string& root)
{
    return folder.substr(root.size());
}

struct Figure {
    long long value;
    std::string from;
};

// Keeps the smaller of the two figures; the first of equals.
void keepLeast(Figure& least, const Figure& other)
{
    if (other.value >= 0 && (least.value < 0 || other.value < least.value)) least = other;
}

// The cores of every CPU quota on the cgroup's path: ceil(quota / period).
Figure quotaCores(const std::string& root)
{
    Figure least{-1, ""};
    for (const CgroupPath& path : cgroupPaths(root, "cpu")) {
        for (const std::string& folder : path.folders) {
            long long quota = -1, period = -1;
            std::string file;
            if (path.v2) {
                std::istringstream words(fileText(folder + "/cpu.max"));
                std::string first, second;
                if (!(words >> first >> second) || first == "max") continue;
                quota = leadingNumber(first), period = leadingNumber(second);
                file = "cpu.max";
            } else {
                const std::string quotaText = fileText(folder + "/cpu.cfs_quota_us");
                if (quotaText.empty() || quotaText[0] == '-') continue;
                quota = leadingNumber(quotaText), period = leadingNumber(fileText(folder + "/cpu.cfs_period_us"));
                file = "cpu.cfs_quota_us";
            }
            if (quota <= 0 || period <= 0) continue;
            const long long cores = std::max(1LL, (quota + period - 1) / period);
            keepLeast(least, {cores, "cgroup " + file + " of " + shownFolder(folder, root)});
        }
    }
    return least;
}

// A Slurm count from the environment, or -1.
long long slurmNumber(const char* name)
{
    const char* text = std::getenv(name);
    return text ? leadingNumber(text) : -1;
}

Figure slurmCores()
{
    const long long cpus = slurmNumber("SLURM_CPUS_PER_TASK");
    return {cpus > 0 ? cpus : -1, "SLURM_CPUS_PER_TASK"};
}

// The memory every limit on the cgroup's path leaves: the limit less the
// working set there.
Figure cgroupMemory(const std::string& root)
{
    Figure least{-1, ""};
    for (const CgroupPath& path : cgroupPaths(root, "memory")) {
        for (const std::string& folder : path.folders) {
            const char* limitFile = path.v2 ? "memory.max" : "memory.limit_in_bytes";
            const std::string limitText = fileText(folder + "/" + limitFile);
            const long long limit = leadingNumber(limitText);
            if (limit < 0 || uint64_t(limit) >= NO_LIMIT) continue;
            const long long usage =
                leadingNumber(fileText(folder + (path.v2 ? "/memory.current" : "/memory.usage_in_bytes")));
            const long long inactive =
                namedNumber(fileText(folder + "/memory.stat"), path.v2 ? "inactive_file" : "total_inactive_file");
            const long long inUse = std::max(0LL, usage - std::max(0LL, inactive));
            const long long left = std::max(0LL, limit - inUse);
            keepLeast(least, {left, "cgroup " + std::string(limitFile) + " of " + shownFolder(folder, root) + ": " +
                                        memoryText(uint64_t(limit)) + ", " + memoryText(uint64_t(inUse)) +
                                        " in use"});
        }
    }
    return least;
}

Figure slurmMemory(int cores)
{
    constexpr long long MB = 1 << 20;
    const long long perNode = slurmNumber("SLURM_MEM_PER_NODE");
    if (perNode > 0) return {perNode * MB, "SLURM_MEM_PER_NODE " + std::to_string(perNode) + " MB"};
    const long long perCpu = slurmNumber("SLURM_MEM_PER_CPU");
    if (perCpu <= 0) return {-1, ""};
    const long long cpus = std::max(1LL, slurmNumber("SLURM_CPUS_PER_TASK") > 0 ? slurmNumber("SLURM_CPUS_PER_TASK")
                                                                                : (long long)cores);
    return {perCpu * MB * cpus, "SLURM_MEM_PER_CPU " + std::to_string(perCpu) + " MB times " +
                                    std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs")};
}

}  // namespace

MachineReading readMachine(const std::string& root)
{
    MachineReading machine;
    // The processors this process may run on, as the kernel lists them.
    const std::string status = fileText(root + "/proc/self/status");
    const size_t at = status.find("Cpus_allowed_list:");
    std::string list = at == std::string::npos ? "" : status.substr(at + 18, status.find('\n', at) - at - 18);
    list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return c == ' ' || c == '\t'; }), list.end());
    const int listed = processorsInList(list);
    Figure cores = listed > 0 ? Figure{listed, "affinity"}
                              : Figure{std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)), "the processors online"};
    keepLeast(cores, quotaCores(root));
    keepLeast(cores, slurmCores());
    machine.cores = int(std::min<long long>(cores.value, 1 << 20));
    machine.coresFrom = cores.from;

    Figure memory{-1, ""};
    const long long available = namedNumber(fileText(root + "/proc/meminfo"), "MemAvailable");
    if (available >= 0) memory = {available * 1024, "MemAvailable"};
    keepLeast(memory, cgroupMemory(root));
    keepLeast(memory, slurmMemory(machine.cores));
    if (memory.value < 0) memory = {0, "nothing (no /proc/meminfo)"};
    machine.memory = uint64_t(memory.value);
    machine.memoryFrom = memory.from;
    return machine;
}

std::string machineText(const MachineReading& machine)
{
    return std::to_string(machine.cores) + (machine.cores == 1 ? " core (" : " cores (") + machine.coresFrom + "), " +
           memoryText(machine.memory) + " (" + machine.memoryFrom + ")";
}

std::string memoryText(uint64_t bytes)
{
    char text[32];
    const double mib = double(bytes) / (1 << 20);
    if (mib < 1024) std::snprintf(text, sizeof text, "%.0f MiB", mib);
    else std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024);
    return text;
}

OomKills readOomKills(const std::string& root)
{
    OomKills kills;
    kills.machine = namedNumber(fileText(root + "/proc/vmstat"), "oom_kill");
    for (const CgroupPath& path : cgroupPaths(root, "memory")) {
        const std::string& own = path.folders.front();
        const long long count =
            namedNumber(fileText(own + (path.v2 ? "/memory.events" : "/memory.oom_control")), "oom_kill");
        if (count >= 0) kills.cgroup = std::max(kills.cgroup, 0LL) + count;
    }
    return kills;
}

bool oomKilledSince(const OomKills& before, const std::string& root)
{
    const OomKills now = readOomKills(root);
    if (before.cgroup >= 0 && now.cgroup >= 0) return now.cgroup > before.cgroup;
    return before.machine >= 0 && now.machine > before.machine;
}

bool killedForMemory(int status, const OomKills& before, const std::string& root)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && oomKilledSince(before, root);
}
