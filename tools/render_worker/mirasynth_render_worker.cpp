// mirasynth-render-worker WORKER WORKERS FIRST LAST: one of the processes
// that render the capture's frames side by side (see render_workers.h).
// Started by mirasynth-capture and capture_bench with its standard output a
// pipe; not meant to be run by hand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frame_clock.h"
#include "interrupts.h"
#include "picture_format.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "program_args.h"
#include "render_workers.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-render-worker",
    "usage: mirasynth-render-worker WORKER WORKERS FIRST LAST [--size WxH]\n"
    "Renders frames of the capture for mirasynth-capture, which starts it: as\n"
    "worker WORKER of WORKERS, the frames FIRST + WORKER - 1, then every\n"
    "WORKERS-th frame up to LAST, each written as raw RGB (1920 x 1080 or WxH,\n"
    "bottom row first) to standard output, which must be a pipe. Writes no files.\n"
    "Exit status: 0 when every frame was written, 2 for wrong arguments, 3 when\n"
    "the graphics context or the scene program could not be made (said to the\n"
    "reader); a worker whose reader goes away ends by SIGPIPE.\n",
};


bool writeFully(const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    startProgram();
    if (argc == 2 && isHelpOption(argv[1])) return showUsage(USAGE);
    int worker = 0, workers = 0, first = 0, last = 0;
    FrameSize size;
    if (argc == 7 && (std::strcmp(argv[5], "--size") != 0 || parseFrameSize(argv[6], size)))
        return refuseArguments(USAGE, "wrong arguments");
    if ((argc != 5 && argc != 7) || !parseWholeNumber(argv[2], 1, MAX_RENDER_WORKERS, workers) ||
        !parseWholeNumber(argv[1], 1, workers, worker) ||
        !parseWholeNumber(argv[3], 0, CAPTURE_FRAME_COUNT - 1, first) ||
        !parseWholeNumber(argv[4], first, CAPTURE_FRAME_COUNT - 1, last)) {
        return refuseArguments(USAGE, "wrong arguments");
    }
    if (isatty(STDOUT_FILENO)) {
        return refuseArguments(USAGE, "standard output is a terminal, not a pipe");
    }

    // What goes wrong while the context and program are made is handed to
    // the capture, which says it once for all its workers.
    GraphicsContext context;
    Problem problem = openSceneRenderer(context, size);
    if (problem) {
        const std::string account = renderWorkerName(worker - 1, workers) + ": " + problem.what;
        writeFully(&RENDER_WORKER_FAILED, 1);
        writeFully(reinterpret_cast<const unsigned char*>(account.data()), account.size());
        return RENDER_WORKER_REPORTED;
    }
    if (!writeFully(&RENDER_WORKER_READY, 1)) return EXIT_FAILED;

    // The frame times are the capture's own: a running sum from frame 0.
    FrameClock clock;
    for (int frame = 0; frame <= last; ++frame) {
        const FrameTime time = beginFrame(clock);
        if (frame < first || (frame - first) % workers != worker - 1) continue;
        renderFrame(time.t);
        if (!writeFully(frameBuffer.data(), frameBuffer.size())) return EXIT_FAILED;
    }
    return EXIT_DONE;
}
