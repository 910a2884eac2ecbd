/*
 * Makes a child of this process's own memory cgroup with a byte limit, starts programs in it and
 * reads the kernel's counters back. The constructor finds the parent through /proc/self/cgroup and
 * settles between v1 and v2, and the flag it leaves picks the file names read later.
 */
#include "memory_cgroup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "NAME " on a line of `text`, or -1.
long long numberAfter(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    // The space after the name is part of the match, so "oom_kill" finds "oom_kill 2" but passes
    // over v1's "oom_kill_disable 0".
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, name.size() + 1, name + " ") == 0) return std::atoll(line.c_str() + name.size() + 1);
    return -1;
}

bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // The kernel refuses a bad value at the write itself, which the stream's buffer would
    // otherwise put off until after the result was taken.
    out.flush();
    return bool(out);
}

}  // namespace

MemoryCgroup::MemoryCgroup(uint64_t limit)
{
    if (geteuid() != 0) {
        whyNot = "memory cgroups are made as root here";
        return;
    }
    static std::atomic<int> made{0};
    const std::string name = "mirasynth-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    std::istringstream lines(fileText("/proc/self/cgroup"));
    std::string v1, v2line;
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // A line reads ID:CONTROLLERS:PATH. The added commas let memory match only as a whole
        // name, as in "4:cpu,memory:/a", and turn the empty list of v2's "0::/a" into ",,".
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",memory,") != std::string::npos) v1 = line.substr(second + 1);
        if (controllers == ",,") v2line = line.substr(second + 1);
    }
    std::string parent;
    if (!v1.empty() && std::filesystem::exists("/sys/fs/cgroup/memory" + v1 + "/memory.limit_in_bytes")) {
        parent = "/sys/fs/cgroup/memory" + v1;
    } else if (!v2line.empty() && fileText("/sys/fs/cgroup" + v2line + "/cgroup.subtree_control").find("memory") !=
                                      std::string::npos) {
        parent = "/sys/fs/cgroup" + v2line;
        v2 = true;
    } else {
        whyNot = "this kernel offers no memory cgroup a test can make";
        return;
    }
    const std::string folder = parent + "/" + name;
    std::error_code error;
    if (!std::filesystem::create_directory(folder, error)) {
        whyNot = "cannot make " + folder + ": " + error.message();
        return;
    }
    // Set before the limits are written, so that the destructor removes the folder even when they
    // fail; whyNot then stands beside a path.
    path = folder;
    const bool limited = v2 ? write(folder + "/memory.max", std::to_string(limit)) &&
                                  write(folder + "/memory.swap.max", "0")
                            : write(folder + "/memory.limit_in_bytes", std::to_string(limit));
    if (!limited) whyNot = "cannot set the limit of " + folder;
}

MemoryCgroup::~MemoryCgroup()
{
    if (path.empty()) return;
    // rmdir fails while a process is still in the group, and killed ones take a moment to leave:
    // 50 rounds 100 ms apart give them about five seconds.
    for (int round = 0; round < 50; ++round) {
        std::istringstream procs(fileText(path + "/cgroup.procs"));
        bool any = false;
        for (long pid; procs >> pid;) {
            kill(pid_t(pid), SIGKILL);
            any = true;
        }
        if (!any && rmdir(path.c_str()) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<std::string> MemoryCgroup::command(const std::string& program, const std::vector<std::string>& args) const
{
    // The path becomes $0 and the program with its arguments "$@", so none needs quoting. exec
    // keeps the shell's pid, so the program starts inside the group the shell joined.
    std::vector<std::string> words = {"/bin/sh", "-c", "echo $$ > \"$0/cgroup.procs\" && exec \"$@\"", path, program};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

long long MemoryCgroup::oomKills() const
{
    return numberAfter(fileText(path + (v2 ? "/memory.events" : "/memory.oom_control")), "oom_kill");
}

uint64_t MemoryCgroup::peak() const
{
    const std::string text = fileText(path + (v2 ? "/memory.peak" : "/memory.max_usage_in_bytes"));
    return text.empty() ? 0 : uint64_t(std::strtoull(text.c_str(), nullptr, 10));
}
