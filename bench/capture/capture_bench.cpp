// capture_bench FIRST COUNT: runs the capture's own frame pipeline (the
// render workers, or this process on a GPU, and the encoder with its exact
// command) for COUNT frames from frame index FIRST, whose time is the
// running sum of the frames before it as in the capture. The encoder writes
// into a temporary folder that is removed at the end. The time runs from the
// start of the workers to the encoder's exit, and the last line printed is
//
//   frames FIRST to LAST: S s, R frames/s
//
// Escape or Ctrl-C end it early, as they end a capture.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "capture_loop.h"
#include "capture_keys.h"
#include "children.h"
#include "encoder_pipe.h"
#include "frame_format.h"
#include "graphics_context.h"
#include "program_args.h"
#include "render_workers.h"
#include "scene_program.h"

namespace {

const ProgramUsage USAGE = {
    "capture_bench",
    "usage: capture_bench FIRST COUNT\n"
    "Times the capture's frame pipeline (render workers and encoder) for COUNT\n"
    "frames from frame index FIRST (0 to 7292). The video goes to a temporary\n"
    "folder, removed at the end. MIRASYNTH_RENDER_WORKERS sets the number of\n"
    "render workers, as for mirasynth-capture.\n",
};


}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && isHelpOption(argv[1])) return showUsage(USAGE);
    keepStandardDescriptors();
    CaptureRange range;
    if (argc != 3 || !parseWholeNumber(argv[1], 0, CAPTURE_FRAME_COUNT - 1, range.first) ||
        !parseWholeNumber(argv[2], 1, CAPTURE_FRAME_COUNT, range.count)) {
        return refuseArguments(USAGE, "wrong arguments");
    }
    range.showFrames = false;
    const int last = lastFrameOf(range);
    range.count = last - range.first + 1;

    int setting = 0;
    if (!readRenderWorkerSetting(setting)) return 2;
    GraphicsContext context;
    if (!openGraphicsContext(context) || !createSceneProgram()) return 1;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const int workerCount = renderWorkerCount(setting, renderer);
    std::printf("%s, %d render %s\n", renderer, workerCount, workerCount > 1 ? "workers" : "process (this one)");

    char folderTemplate[] = "/tmp/capture_bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("capture_bench: cannot make a temporary folder");
        return 1;
    }
    const std::string folder = folderTemplate;
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    beginKeyPolling();

    const auto start = std::chrono::steady_clock::now();
    RenderWorkers workers;
    EncoderPipe encoder;
    // Only the figures matter here: the encoder's own messages are discarded.
    const bool started = startFramePipeline(workers, encoder, workerCount, range, true);
    CaptureResult result{CaptureEnd::FRAME_LIMIT, 0, 0, ""};
    std::string encoderProblem;
    if (started) {
        result = captureFrames(encoder, context, workers, range);
        stopRenderWorkers(workers);
        encoderProblem = closeEncoderPipe(encoder);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    endKeyPolling();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);

    if (!started) return 1;
    if (result.end == CaptureEnd::WORKER_FAILED || result.end == CaptureEnd::ENCODER_FAILED ||
        !encoderProblem.empty()) {
        std::fprintf(stderr, "capture_bench: the pipeline failed after %d frames: %s\n", result.framesWritten,
                     !result.problem.empty() ? result.problem.c_str() : encoderProblem.c_str());
        return 1;
    }
    const int written = result.framesWritten;
    std::printf("frames %d to %d: %.2f s, %.2f frames/s\n", range.first, range.first + written - 1, seconds,
                written / seconds);
    return interruptSignal() != 0 ? 128 + interruptSignal() : 0;
}
