// Time to render one frame in one process at scene times across both acts
// and the black end, to read one back, and the encoder's throughput on such
// frames, with a prediction drawn from both of a capture whose frames are all
// rendered by one process.
//
//   video_bench [--size WxH] [--benchmark_filter=...] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "interrupts.h"
#include "picture_format.h"
#include "frame_render.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "program_start.h"
#include "encoder_identity.h"
#include "renderer_fingerprint.h"

namespace {

FrameSize size;
const ProgramOption OPTIONS[] = {sizeOption(&size)};

const ProgramUsage USAGE = {
    "video_bench",
    "usage: video_bench [--size WxH] [--benchmark_...]\n"
    "Times one frame rendered in one process at scene times across both acts and\n"
    "the black end, and the encoder's throughput on such frames, and predicts\n"
    "from both a capture whose frames one process renders. Options beginning\n"
    "with --benchmark_ are Google Benchmark's (--benchmark_filter=...).\n",
    OPTIONS,
    "Exit status: 0 measured, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
    "--benchmark_",
    [] { return graphicsVersions() + encoderVersionLines(); },
};

// Scene times in milliseconds: first act 5, 20, 40, 50, 61 s; second act
// 70, 90 s; black from 104 s on.
const int SAMPLE_TIMES[] = {5000, 20000, 40000, 50000, 61000, 70000, 90000, 110000};

// The renderer every benchmark draws with, opened by main.
SceneRenderer renderer;

int actOf(double ms)
{
    return ms < 62000 ? 1 : ms < 104000 ? 2 : 3;
}

void BM_RenderFrame(benchmark::State& state)
{
    const int t = int(state.range(0));
    for (auto _ : state) {
        (void)renderFrame(renderer, t);
        benchmark::DoNotOptimize(renderer.frame[0]);
    }
    state.counters["vz"] = t;
}
BENCHMARK(BM_RenderFrame)
    ->ArgName("vz")
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int t : SAMPLE_TIMES) b->Arg(t);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The read-back of one drawn frame (a second-act frame at 90 s): as the
// capture reads it (readFrame: RGBA bands packed to RGB), and as one RGB
// read by GL (/rgb: 1), which gives the same bytes.
void BM_ReadBack(benchmark::State& state)
{
    (void)renderFrame(renderer, 90000);
    const bool rgbByGl = state.range(0) != 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        if (rgbByGl)
            glReadPixels(0, 0, renderer.size.width, renderer.size.height, GL_RGB, GL_UNSIGNED_BYTE, renderer.frame.data());
        else
            readFrame(renderer);
        benchmark::DoNotOptimize(renderer.frame[0]);
    }
}
BENCHMARK(BM_ReadBack)->ArgName("rgb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A short clip: `perTime` consecutive frames starting at each sample time,
// with the capture's own frame times. Rendered once, outside the timing.
const std::vector<unsigned char>& clip(int perTime)
{
    static std::map<int, std::vector<unsigned char>> clips;
    std::vector<unsigned char>& frames = clips[perTime];
    if (!frames.empty()) return frames;
    const size_t frameBytes = renderer.size.bytes();
    frames.resize(size_t(perTime) * std::size(SAMPLE_TIMES) * frameBytes);
    size_t n = 0;
    for (int start : SAMPLE_TIMES) {
        FrameClock clock;
        clock.TStart = start;
        for (int k = 0; k < perTime; ++k, ++n) {
            (void)renderFrame(renderer, beginFrame(clock).t);
            std::memcpy(frames.data() + n * frameBytes, renderer.frame.data(), frameBytes);
        }
    }
    return frames;
}

// ffmpeg with the capture's exact options, from its start until it has
// written the whole video and exited.
void BM_EncodeFrames(benchmark::State& state)
{
    const std::vector<unsigned char>& frames = clip(int(state.range(0)));
    const size_t frameBytes = renderer.size.bytes();
    const size_t count = frames.size() / frameBytes;
    char dirTemplate[] = "/tmp/mirasynth-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    double seconds = 0;
    size_t encoded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        EncoderPipe encoder;
        EncoderOutput output;
        output.size = renderer.size;
        output.folder = dir;
        output.quiet = true;
        if (Problem problem = openEncoderPipe(encoder, output)) {
            state.SkipWithError(problem.what.c_str());
            break;
        }
        EncoderPipe* const encoders[] = {&encoder};
        for (size_t n = 0; n < count; ++n) {
            if (writeEncoderFrame(encoders, frames.data() + n * frameBytes).end != FrameMove::DONE) {
                state.SkipWithError("the encoder stopped reading");
                break;
            }
        }
        FileChild* const children[] = {&encoder.child};
        const FileChildrenEnd end = finishFileChildren(children, true);
        if (end.failed >= 0) state.SkipWithError(end.children[0].problem.what.c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        encoded += count;
    }
    std::filesystem::remove_all(dir);
    state.counters["frames"] = double(count);
    state.counters["frames_per_s"] = seconds > 0 ? encoded / seconds : 0;
}
BENCHMARK(BM_EncodeFrames)
    ->ArgName("per_time")
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Keeps what the prediction needs while the console shows every run.
class PredictingReporter : public benchmark::ConsoleReporter {
public:
    PredictingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    std::map<int, double> renderSeconds;   // by scene time in milliseconds
    double encodeFramesPerSecond = 0;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_RenderFrame", 0) == 0) {
                const int vz = int(run.counters.at("vz").value);
                renderSeconds[vz] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            } else if (name.rfind("BM_EncodeFrames", 0) == 0) {
                encodeFramesPerSecond = run.counters.at("frames_per_s").value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Each frame of the capture is charged the render time measured at the
// nearest sample time in the same act (the nearest of all if its act was not
// measured).
void printPrediction(const PredictingReporter& reporter)
{
    if (reporter.renderSeconds.empty()) return;
    FrameClock clock;
    double render = 0;
    int frames = 0;
    do {
        const double t = beginFrame(clock).t;
        double best = -1, bestDistance = 1e300;
        bool bestSameAct = false;
        for (const auto& [vz, seconds] : reporter.renderSeconds) {
            const bool sameAct = actOf(vz) == actOf(t);
            const double distance = std::fabs(vz - t);
            if ((sameAct && !bestSameAct) || (sameAct == bestSameAct && distance < bestDistance)) {
                best = seconds;
                bestDistance = distance;
                bestSameAct = sameAct;
            }
        }
        render += best;
        ++frames;
    } while (!captureLimitReached(clock));

    std::printf("\nPredicted frame capture of %d frames on this machine, one process rendering every\n"
                "frame (MIRASYNTH_RENDER_WORKERS=1; bench/capture/predict_capture measures the capture as it\n"
                "runs, with its render workers):\n",
                frames);
    std::printf("  rendering  %8.0f s  (%.1f min)\n", render, render / 60);
    if (reporter.encodeFramesPerSecond > 0) {
        const double encode = frames / reporter.encodeFramesPerSecond;
        std::printf("  encoding   %8.0f s  (%.1f min) at %.2f frames/s\n", encode, encode / 60,
                    reporter.encodeFramesPerSecond);
        const double overlapped = std::max(render, encode), serial = render + encode;
        std::printf("  total      %.1f to %.1f min: rendering and encoding run side by side, but on\n"
                    "             a machine with few cores they mostly take turns (upper figure)\n",
                    overlapped / 60, serial / 60);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    // What is left is Google Benchmark's.
    std::vector<char*> rest = {argv[0]};
    for (const char* operand : operands) {
        if (std::strncmp(operand, "--benchmark_", 12) != 0) return refuseArguments(USAGE, unknownArgument(operand));
        rest.push_back(const_cast<char*>(operand));
    }
    argc = int(rest.size());
    argv = rest.data();
    Problem problem = openSceneRenderer(renderer, size);
    if (problem) return reportProblem(problem);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_WRONG_ARGUMENTS;
    PredictingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printPrediction(reporter);
    benchmark::Shutdown();
    return 0;
}
