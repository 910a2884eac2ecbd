// mirasynth-join [--size WxH] [--frames FIRST-LAST] DIR: the segments in DIR
// joined into DIR/capture_WxH.mp4 by stream copy.
#include <cstdio>
#include <string>
#include <vector>

#include "file_names.h"
#include "interrupts.h"
#include "program_start.h"
#include "encoder_identity.h"
#include "segment_files.h"
#include "segments.h"
#include "video_join.h"

namespace {

FrameSize size;
FrameRange frames = wholeCapture();
bool decode = false;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    sizeOption(&size),
    {"--verify", nullptr, nullptr, &decode,
     "  --verify     also decode the joined video whole before it is put in place,\n"
     "               any error of the decoder fatal\n"},
};

const ProgramUsage USAGE = {
    "mirasynth-join",
    "usage: mirasynth-join [--size WxH] [--frames FIRST-LAST] [--verify] DIR\n"
    "Joins the segments in DIR (segment_WxH_FIRST_LAST.mp4, as mirasynth-segment\n"
    "writes them) into DIR/capture_WxH.mp4 by stream copy, without encoding them\n"
    "again: the video a single mirasynth-capture makes, which mirasynth-mux\n"
    "turns into the movie. First it checks that the segments hold every frame of\n"
    "the capture (or of FIRST to LAST) exactly once and that each is complete,\n"
    "that each has its record and holds the bytes its record names, that all\n"
    "were made alike (the same renderer's fingerprint, shader, encoder and\n"
    "arguments) and that their H.264 headers are the same; otherwise it names\n"
    "each problem on a line of its own and writes nothing. Segments wholly\n"
    "outside the frames are left out.\n",
    OPTIONS,
    "Files:\n"
    "  DIR/segment_WxH_FIRST_LAST.mp4, DIR/segment_WxH_FIRST_LAST.mp4.record\n"
    "               the segments and their records, as mirasynth-segment writes\n"
    "               them\n"
    "  DIR/capture_WxH.mp4  the joined video, written under a temporary name\n"
    "               and renamed when complete\n"
    "Exit status: 0 joined, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
    nullptr,
    [] { return encoderVersionLines(); },
};

int join(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    std::vector<Segment> segments;
    if (Problem problem = findSegments(dir, size, frames, segments)) return reportProblem(problem);
    if (Problem problem = checkCoverage(frames, segments)) return reportProblem({"cannot join: " + problem.what});
    const std::vector<Problem> problems = verifySegments(dir, segments);
    for (const Problem& problem : problems) reportProblem({"cannot join: " + problem.what});
    if (!problems.empty()) return EXIT_FAILED;
    std::vector<VideoPart> parts;
    for (const Segment& segment : segments) parts.push_back({dir + "/" + segment.name, segment.frames.count()});
    const std::string name = videoFileName(size);
    if (Problem problem = joinVideos(parts, dir, name, decode)) return reportProblem(problem);
    std::printf("%s/%s: frames %d to %d from %zu segments\n", dir.c_str(), name.c_str(), frames.first, frames.last,
                segments.size());
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    if (words.size() != 1) return refuseArguments(USAGE, "give the folder DIR");
    if (*words[0] == '\0') return refuseArguments(USAGE, "the folder's name is empty");
    return endProgram(join(size, frames, words[0]));
}
