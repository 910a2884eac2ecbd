/*
 * Runs ffmpeg with its standard error sent to a file in memory and its standard output to a pipe.
 * The pipe is read to its end, by onOutput or by discarding, before the child is waited for: a
 * child blocked on a full pipe would never exit. Only then are the messages read back.
 */
#include "ffmpeg_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "children.h"
#include "descriptor_io.h"
#include "scope_exit.h"
#include "stream_relay.h"

Problem runFfmpeg(std::vector<std::string> args, const std::vector<int>& passFds, FfmpegRun& run,
                  const std::function<void(int)>& onOutput)
{
    run = FfmpegRun{};
    // What it says goes to a file in memory, read back once it has ended.
    const int messages = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (messages < 0) return Problem{std::string("cannot run ffmpeg: ") + std::strerror(errno)};
    ScopeExit closeMessages([&] { close(messages); });
    Child child;
    child.args = std::move(args);
    child.searchPath = true;
    child.out.kind = StreamKind::PIPE;
    child.err = {StreamKind::DESCRIPTOR, messages};
    child.passFds = passFds;
    if (Problem why = startChild(child)) return Problem{"cannot run ffmpeg: " + why.what};
    if (onOutput) {
        onOutput(child.out.fd);
    } else {
        char part[4096];
        while (readUpTo(child.out.fd, part, sizeof part) == sizeof part) {
        }
    }
    close(child.out.fd);
    run.ran = true;
    Problem problem = finishChild(child);

    // The child wrote through the same open file, so its offset stands after the last message;
    // without the rewind nothing would be read.
    lseek(messages, 0, SEEK_SET);
    (void)readAll(messages, run.messages);
    if (problem) {
        const std::string last = lastLine(run.messages);
        if (!last.empty()) problem.what += ": " + last;
    }
    return problem;
}
