// mirasynth-segment [--size WxH] FIRST LAST DIR: renders frames FIRST to
// LAST of the capture into one segment that mirasynth-join joins to the
// others.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_loop.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "program_start.h"
#include "progress_watch.h"
#include "render_workers.h"
#include "scope_exit.h"
#include "segment_files.h"
#include "segments.h"

namespace {

FrameSize size;
const ProgramOption OPTIONS[] = {sizeOption(&size)};

const ProgramUsage USAGE = {
    "mirasynth-segment",
    "usage: mirasynth-segment [--size WxH] FIRST LAST DIR\n"
    "Renders frames FIRST to LAST (0 to 7292) of the capture, with their own\n"
    "times in it, as mirasynth-capture renders and encodes them, into\n"
    "DIR/segment_WxH_FIRST_LAST.mp4 (the numbers with four digits), a segment\n"
    "that mirasynth-join joins to the others by stream copy. The segment is\n"
    "written under a temporary name and appears only when complete; one that is\n"
    "complete already is kept and not rendered again, so that running the same\n"
    "command again after a crash goes on where it stopped. mirasynth-plan says\n"
    "which ranges make segments of equal cost.\n",
    OPTIONS,
    "Environment:\n"
    "  MIRASYNTH_RENDER_WORKERS  how many processes render frames side by side,\n"
    "                            as for mirasynth-capture\n"
    "  MIRASYNTH_STALL_SECONDS   how long a render worker or the encoder may\n"
    "                            make no progress, as for mirasynth-capture\n"
    "Exit status: 0 written or complete already, 1 failure (said on standard\n"
    "error), 2 wrong arguments; interrupted, it keeps no segment and ends by the\n"
    "signal (Ctrl-C again, a second or more later, stops at once).\n",
};

int renderSegment(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    const std::string name = segmentFileName(size, frames);
    const std::string path = dir + "/" + name;
    if (!checkSegmentFile(path, size, frames)) {
        std::printf("%s is complete already: kept\n", path.c_str());
        return EXIT_DONE;
    }
    int workerSetting = 0;
    if (Problem problem = readRenderWorkerSetting(workerSetting)) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, size, workerSetting)) return reportProblem(problem);

    // A segment is whole or nothing: an interrupt ends it after the frame
    // being written and keeps nothing; one that comes later ends it at once.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    setSuddenEndNotice(nullptr, "mirasynth: interrupted again: stopped at once, the segment is not kept\n");
    CaptureRange range;
    range.first = frames.first;
    range.count = frames.count();
    range.showFrames = false;
    EncoderOutput output;
    output.size = size;
    output.folder = dir;
    output.name = name;
    output.joinable = true;
    output.quiet = true;
    std::printf("%s: frames %d to %d at %s, %s\n", path.c_str(), frames.first, frames.last, size.text().c_str(),
                renderersText(renderer).c_str());
    const auto start = std::chrono::steady_clock::now();
    FramePipeline pipeline;
    if (Problem problem = startFramePipeline(pipeline, renderer, range, output)) return reportProblem(problem);
    ScopeExit abandon([&] { abandonFramePipeline(pipeline); });
    CaptureResult result = captureFrames(pipeline, renderer, range);
    abandon.armed = false;
    const bool whole = result.end == CaptureEnd::FRAME_LIMIT && result.framesWritten == frames.count();
    const Problem encoder = finishFramePipeline(pipeline, result, whole);
    if (Problem failure = captureFailure(result, encoder, pipeline.encoder.said)) return reportProblem(failure);
    const int interrupt = interruptSignal();
    if (!whole) {
        if (result.problem) sayNotice(result.problem.what);   // a child that stalled after the request
        sayNotice("interrupted; " + name + " is not kept (" + std::to_string(result.framesWritten) + " of " +
                  std::to_string(frames.count()) + " frames were written)");
        return interruptedBy(interrupt);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: done, %d frames in %.1f s\n", path.c_str(), result.framesWritten, seconds);
    return interrupt != 0 ? interruptedBy(interrupt) : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    if (words.size() != 3) return refuseArguments(USAGE, "give FIRST LAST DIR");
    FrameRange frames;
    if (Problem problem = parseFrameRange((std::string(words[0]) + "-" + words[1]).c_str(), frames))
        return refuseArguments(USAGE, problem.what);
    if (*words[2] == '\0') return refuseArguments(USAGE, "the folder's name is empty");
    return endProgram(renderSegment(size, frames, words[2]));
}
