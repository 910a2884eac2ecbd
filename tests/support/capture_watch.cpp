#include "capture_watch.h"
#include "run_program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "run_program.h"
#include "temp_dir.h"

// Copies the built programs into `folder`, so that the test's own processes
// can be told apart from any other test's by their path.
std::string copyPrograms(const std::string& folder, const std::vector<std::string>& names)
{
    makeFolder(folder, 0755);
    for (const std::string& name : names)
        std::filesystem::copy_file(builtProgram(name), folder + "/" + name);
    return folder;
}

// Processes whose command line names `path` or that run inside it: the
// capture's render workers, its encoder and their stand-ins.
std::vector<pid_t> processesUnder(const std::string& path)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        std::string cmdline = readWholeFile(base + "/cmdline");
        std::error_code error;
        const std::string cwd = std::filesystem::read_symlink(base + "/cwd", error).string();
        if (cmdline.find(path) != std::string::npos || cwd.rfind(path, 0) == 0) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Children die a moment after their parent; gives them two seconds.
std::vector<pid_t> survivorsUnder(const std::string& path)
{
    std::vector<pid_t> left;
    for (int wait = 0; wait < 40; ++wait) {
        left = processesUnder(path);
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return left;
}

pid_t renderWorkerUnder(const std::string& bin, int index)
{
    for (pid_t pid : processesUnder(bin + "/mirasynth-render-worker")) {
        const std::string cmdline = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
        const size_t arg = cmdline.find('\0');   // WORKER follows the program's path
        if (arg != std::string::npos && std::atoi(cmdline.c_str() + arg + 1) == index) return pid;
    }
    return -1;
}

// Names in `folder` beginning with "." (temporary files and folders).
std::vector<std::string> hiddenEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// The lines of standard error that are this program's own, not ffmpeg's
// (whose progress lines end in a carriage return), but for the plan it says
// at its start.
std::vector<std::string> ownLines(const std::string& err)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < err.size()) {
        size_t end = err.find_first_of("\r\n", from);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(from, end - from);
        if (line.rfind("mirasynth", 0) == 0 && line.rfind(PLAN_LINE_START, 0) != 0) lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

std::string fourDeathsAmiss(const std::string& err, const std::string& worker)
{
    const std::vector<std::string> lines = ownLines(err);
    if (lines.size() != 4) return std::to_string(lines.size()) + " lines of its own, not 4";
    const std::string killed = "mirasynth: " + worker + " was ended by signal 9 ";
    for (int restart = 1; restart <= 3; ++restart) {
        const std::string& line = lines[size_t(restart - 1)];
        const std::string again = "; started again (" + std::to_string(restart) + " of 3)";
        if (line.rfind(killed + "at frame ", 0) != 0 || line.find(again) == std::string::npos)
            return "no restart " + std::to_string(restart) + ": " + line;
    }
    if (lines[3].rfind(killed + "after ", 0) != 0 || lines[3].find(" frames; no video was written") == std::string::npos)
        return "no failure: " + lines[3];
    return "";
}

std::string frameLine(int frame)
{
    char line[96];
    const double start = frame == 0 ? 0.0 : frame * (1000.0 / 60);
    std::snprintf(line, sizeof line, "Frame, t: %.6f, %d, %d,", start, 16 * (frame + 1), frame);
    return line;
}

Capture::Capture()
{
    options.workDir = out;
    options.keepInputOpen = true;
    options.timeoutSeconds = 300;
    options.env = {"MIRASYNTH_RENDER_WORKERS=2"};
}
