// The join's hashing of a whole 1080p capture's segments: fileDigest, as the
// join and the segment judge call it, over 24 files of 21 MiB (a capture's
// video is about half a GB), made of random bytes in a temporary folder once
// and read from the page cache after the first pass.
//
//   segment_digest_bench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "program_start.h"
#include "segment_record.h"

namespace {

constexpr int SEGMENTS = 24;
// 22,020,096 bytes, a multiple of 8, so the 8-byte steps that fill the buffer leave no tail of
// zeros.
constexpr size_t SEGMENT_BYTES = size_t(21) << 20;

const ProgramUsage USAGE = {
    "segment_digest_bench",
    "usage: segment_digest_bench [--benchmark_...]\n"
    "Times the SHA-256 of a whole 1080p capture's segments as the join takes it:\n"
    "24 files of 21 MiB of random bytes, made in a temporary folder (TMPDIR or\n"
    "/tmp) and removed at the end. Options beginning with --benchmark_ are Google\n"
    "Benchmark's (--benchmark_repetitions=...).\n",
    {},
    "Exit status: 0 measured, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
    "--benchmark_",
};

// Filled by makeSegmentFiles before main runs the benchmarks, which only read it.
std::vector<std::string> segmentFiles;

Problem makeSegmentFiles(const std::string& folder)
{
    // The fixed seed gives the same bytes on every run. The generator runs on from file to file,
    // so the files differ from each other.
    std::mt19937_64 random(42);
    std::string bytes(SEGMENT_BYTES, '\0');
    for (int k = 0; k < SEGMENTS; ++k) {
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const uint64_t word = random();
            std::memcpy(&bytes[at], &word, 8);
        }
        const std::string path = folder + "/segment_" + std::to_string(k) + ".mp4";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // The order matters: a file that did not open is never passed to fclose, and one that did
        // is closed even after a short write. fclose also reports a failure to flush the last
        // buffered bytes.
        if (!file || std::fclose(file) != 0 || !written) return Problem{"cannot write " + path};
        segmentFiles.push_back(path);
    }
    return {};
}

void BM_CaptureSegmentsDigests(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& path : segmentFiles) {
            std::string digest;
            if (Problem problem = fileDigest(path, digest)) {
                state.SkipWithError(problem.what.c_str());
                return;
            }
            benchmark::DoNotOptimize(digest);
        }
    }
    // One iteration digests all the files, 24 x 22,020,096 = 528,482,304 bytes, so the rate shown
    // is that of the whole set.
    state.SetBytesProcessed(int64_t(state.iterations()) * SEGMENTS * int64_t(SEGMENT_BYTES));
}
BENCHMARK(BM_CaptureSegmentsDigests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::vector<char*> rest = {argv[0]};
    for (const char* operand : operands) {
        if (std::strncmp(operand, "--benchmark_", 12) != 0) return refuseArguments(USAGE, unknownArgument(operand));
        rest.push_back(const_cast<char*>(operand));
    }
    argc = int(rest.size());
    argv = rest.data();
    benchmark::Initialize(&argc, argv);
    // Returning here leaves nothing to remove, as the folder is made only afterwards.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_WRONG_ARGUMENTS;

    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string's own buffer, so
    // `folder` then names the real folder.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/segment_digest_bench.XXXXXX";
    if (!mkdtemp(folder.data())) return reportProblem({"cannot make a folder in " + folder + ": " + std::strerror(errno)});
    // A failure is held until the end rather than returned here, so that the folder and the files
    // already written are removed first.
    const Problem problem = makeSegmentFiles(folder);
    if (!problem) benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return problem ? reportProblem(problem) : 0;
}
