/*
 * Reads figures about processes from the text files under /proc and keeps the highest memory
 * figure seen for each. A poll lists the tree below a process, puts that process in front, then
 * reads each one's peak and command line and merges them into the caller's list by pid. Nothing is
 * held between polls except that list. A process can end between two reads, so a file that can't
 * be read counts as empty text.
 */
#include "process_memory.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>

#include "whole_files.h"

namespace {

std::string procText(pid_t pid, const char* file)
{
    std::string text;
    if (readTextFile("/proc/" + std::to_string(pid) + "/" + file, text)) return "";
    return text;
}

// The parent of `pid` from /proc/PID/stat ("PID (COMM) STATE PPID ..."),
// or -1; the command may hold blanks and parentheses, so the fields are
// read after its last ")".
pid_t parentOf(pid_t pid)
{
    const std::string stat = procText(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    fields >> state >> parent;
    return pid_t(parent);
}

}  // namespace

uint64_t peakResidentBytes(pid_t pid)
{
    const std::string status = procText(pid, "status");
    const size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return 0;
    // The kernel gives this figure in kB, and strtoull skips the blanks before it: "VmHWM:    2048
    // kB" gives 2097152 bytes.
    return uint64_t(std::strtoull(status.c_str() + at + 6, nullptr, 10)) * 1024;
}

std::vector<pid_t> processesBelow(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> all;   // pid, parent
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            // Drops entries that are not processes: "meminfo" parses as 0, and a name with
            // anything after its digits fails the second test.
            if (number <= 0 || *end != '\0') continue;
            all.push_back({pid_t(number), parentOf(pid_t(number))});
        }
        closedir(proc);
    }
    std::vector<pid_t> below;
    std::vector<pid_t> parents = {pid};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        // Walks the pairs gathered above, so /proc is listed once. From 10, the pairs (20, 10) and
        // (30, 20) give 20, then 30. The search in `below` adds no pid twice, which also ends the
        // walk if parents read at different moments form a loop.
        for (const auto& [child, itsParent] : all)
            if (itsParent == parent && std::find(below.begin(), below.end(), child) == below.end()) {
                below.push_back(child);
                parents.push_back(child);
            }
    }
    return below;
}

std::string commandLineOf(pid_t pid)
{
    std::string line = procText(pid, "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

void pollPeaks(pid_t top, std::vector<ProcessPeak>& peaks)
{
    std::vector<pid_t> tree = processesBelow(top);
    tree.insert(tree.begin(), top);
    for (const pid_t pid : tree) {
        const uint64_t peak = peakResidentBytes(pid);
        // A process already recorded keeps its entry when its peak can no longer be read.
        if (peak == 0) continue;
        // A child seen between its fork and its exec still has its parent's
        // command line: the latest one seen is the one it runs.
        const std::string command = commandLineOf(pid);
        auto seen = std::find_if(peaks.begin(), peaks.end(), [&](const ProcessPeak& p) { return p.pid == pid; });
        if (seen == peaks.end()) {
            peaks.push_back({pid, command, peak});
        } else {
            if (!command.empty()) seen->command = command;
            seen->peak = std::max(seen->peak, peak);
        }
    }
}
