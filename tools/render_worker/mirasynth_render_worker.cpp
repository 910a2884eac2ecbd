// mirasynth-render-worker WORKER WORKERS FIRST LAST: one of the processes
// that render the capture's frames side by side (see render_workers.h).
// Started by mirasynth-capture and capture_bench with its standard output a
// pipe; not meant to be run by hand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "descriptor_io.h"
#include "encoder_pipe.h"
#include "frame_pipes.h"
#include "frame_clock.h"
#include "interrupts.h"
#include "picture_format.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "program_start.h"
#include "renderer_fingerprint.h"
#include "render_workers.h"

namespace {

FrameSize size;
const ProgramOption OPTIONS[] = {sizeOption(&size)};

const ProgramUsage USAGE = {
    "mirasynth-render-worker",
    "usage: mirasynth-render-worker [--size WxH] WORKER WORKERS FIRST LAST\n"
    "Renders frames of the capture for mirasynth-capture, which starts it: as\n"
    "worker WORKER of WORKERS, the frames FIRST + WORKER - 1, then every\n"
    "WORKERS-th frame up to LAST, each written as raw RGB (1920 x 1080 or WxH,\n"
    "bottom row first) to standard output, which must be a pipe. Writes no files.\n",
    OPTIONS,
    "Exit status: 0 when every frame was written, 1 when the graphics context or\n"
    "the scene program could not be made (said to the reader, not on standard\n"
    "error) or a frame could not be written, 2 for wrong arguments; a worker\n"
    "whose reader goes away ends by SIGPIPE.\n",
    nullptr,
    [] { return graphicsVersions(); },
};


}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> numbers;
    if (const int status = beginProgram(USAGE, argc, argv, numbers); status >= 0) return status;
    int worker = 0, workers = 0, first = 0, last = 0;
    if (numbers.size() != 4 || parseWholeNumber(numbers[1], 1, MAX_RENDER_WORKERS, workers) ||
        parseWholeNumber(numbers[0], 1, workers, worker) ||
        parseWholeNumber(numbers[2], 0, CAPTURE_FRAME_COUNT - 1, first) ||
        parseWholeNumber(numbers[3], first, CAPTURE_FRAME_COUNT - 1, last)) {
        return refuseArguments(USAGE, "wrong arguments");
    }
    if (isatty(STDOUT_FILENO)) {
        return refuseArguments(USAGE, "standard output is a terminal, not a pipe");
    }

    // What goes wrong while the context and program are made is handed to
    // the capture, which says it once for all its workers.
    SceneRenderer renderer;
    Problem problem = openSceneRenderer(renderer, size);
    if (!problem) problem = buildProgramsOfFrames(renderer, first, last);
    // Each frame goes into the pipe by its pages: its tail from a ring of
    // buffers, each written again only once the pipes on the way to the
    // encoders can no longer hold it (frame_pipes.h).
    MadeFrameRing ring;
    if (!problem) ring = frameRing(renderer.frame.size(), FRAME_BYTES_ON_THE_WAY);
    if (!problem) problem = ring.problem;
    if (problem) {
        const std::string account = renderWorkerName(worker - 1, workers) + ": " + problem.what;
        (void)writeAll(STDOUT_FILENO, &RENDER_WORKER_FAILED, 1);
        (void)writeAll(STDOUT_FILENO, account.data(), account.size());
        return EXIT_FAILED;
    }
    if (writeAll(STDOUT_FILENO, &RENDER_WORKER_READY, 1)) return EXIT_FAILED;

    // The frame times are the capture's own: a running sum from frame 0.
    FrameClock clock = clockAt(first);
    for (int frame = first; frame <= last; ++frame) {
        const FrameTime time = beginFrame(clock);
        if ((frame - first) % workers != worker - 1) continue;
        if (Problem problem = renderFrame(renderer, time.t)) {
            reportProblem(problem);
            return EXIT_FAILED;
        }
        if (sendFrame(ring.ring, STDOUT_FILENO, renderer.frame.data())) return EXIT_FAILED;
    }
    return EXIT_DONE;
}
