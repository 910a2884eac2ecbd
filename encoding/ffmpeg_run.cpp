#include "ffmpeg_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "children.h"
#include "scope_exit.h"

namespace {

// The last line of `text`, for a message.
std::string lastLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

Problem runFfmpeg(std::vector<std::string> args, const std::vector<int>& passFds, FfmpegRun& run,
                  const std::function<void(int)>& onOutput)
{
    run = FfmpegRun{};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int said = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    ScopeExit closeSaid([&] {
        if (said >= 0) close(said);
    });
    int output[2];
    if (said < 0 || pipe2(output, O_CLOEXEC) != 0)
        return Problem{std::string("cannot run ffmpeg: ") + std::strerror(errno)};
    ChildStart start;
    start.program = "ffmpeg";
    start.searchPath = true;
    start.argv = argv.data();
    start.stdoutFd = output[1];
    start.stderrFd = said;
    start.passFds = passFds.data();
    start.passFdCount = int(passFds.size());
    pid_t pid = -1;
    const int error = startChild(start, pid);
    close(output[1]);
    if (error == 0) {
        if (onOutput) {
            onOutput(output[0]);
        } else {
            char part[4096];
            while (read(output[0], part, sizeof part) > 0) {
            }
        }
    }
    close(output[0]);
    if (error != 0) return Problem{"cannot run ffmpeg: " + describeStartError(start, error)};
    run.ran = true;
    Problem problem{describeChildExit("ffmpeg", waitForChild(pid))};

    lseek(said, 0, SEEK_SET);
    char part[4096];
    ssize_t n;
    while ((n = read(said, part, sizeof part)) > 0) run.said.append(part, size_t(n));
    if (problem) {
        const std::string told = lastLine(run.said);
        if (!told.empty()) problem.what += ": " + told;
    }
    return problem;
}
