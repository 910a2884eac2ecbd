// mirasynth-join [--size WxH] [--frames FIRST-LAST] [--web] DIR: the segments
// in DIR joined into DIR/capture_WxH.mp4 (or the web segments into
// DIR/capture_WxH_web.mp4) by stream copy.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_names.h"
#include "interrupts.h"
#include "program_start.h"
#include "encoder_identity.h"
#include "segment_files.h"
#include "segment_status.h"
#include "segments.h"
#include "video_join.h"

namespace {

FrameSize size;
FrameRange frames = wholeCapture();
bool decode = false, status = false, todo = false, web = false;
std::string outDir;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    outOption(&outDir, "  --out DIR    the folder of the segments, where the video goes (default:\n"
                       "               the current folder); DIR alone says the same\n"),
    sizeOption(&size),
    {"--verify", nullptr, nullptr, &decode,
     "  --verify     also decode the joined video whole before it is put in place,\n"
     "               any error of the decoder fatal\n"},
    {"--status", nullptr, nullptr, &status,
     "  --status     join nothing; list each planned range (DIR/plan_WxH.txt, as\n"
     "               the farm scripts write it, else the segments there and the\n"
     "               gaps between them) as done, rendering now, left by a killed\n"
     "               run, stale, foreign or damaged (with why), or missing, then\n"
     "               the share of the work done by measured cost and the time\n"
     "               left at the pace of the segments done\n"},
    {"--todo", nullptr, nullptr, &todo,
     "  --todo       join nothing; print \"FIRST LAST\" for each planned range that\n"
     "               is to be rendered (again): all but the done ones and those\n"
     "               rendering now\n"},
    {"--web", nullptr, nullptr, &web,
     "  --web        the web segments instead (segment_WxH_FIRST_LAST_web.mp4, as\n"
     "               mirasynth-segment --web writes them), joined into\n"
     "               DIR/capture_WxH_web.mp4, or their status; the two sets\n"
     "               are apart: a web segment is none of the capture's\n"},
};

const ProgramUsage USAGE = {
    "mirasynth-join",
    "usage: mirasynth-join [--size WxH] [--frames FIRST-LAST] [--web] [--verify] [--out DIR]\n"
    "       mirasynth-join [--size WxH] [--frames FIRST-LAST] [--web] --status|--todo [--out DIR]\n"
    "       mirasynth-join [...] DIR\n"
    "Joins the segments in DIR (segment_WxH_FIRST_LAST.mp4, as mirasynth-segment\n"
    "writes them) into DIR/capture_WxH.mp4 by stream copy, without encoding them\n"
    "again: the video a single mirasynth-capture makes, which mirasynth-mux\n"
    "turns into the movie. First it checks that the segments hold every frame of\n"
    "the capture (or of FIRST to LAST) exactly once and that each is complete,\n"
    "that each has its record and holds the bytes its record names, that all\n"
    "were made alike (the same renderer's fingerprint, shader, encoder and\n"
    "arguments) and that their H.264 headers are the same; otherwise it names\n"
    "each problem on a line of its own and writes nothing. Segments wholly\n"
    "outside the frames are left out. With --web the same for the web segments,\n"
    "into DIR/capture_WxH_web.mp4, from which mirasynth-mux --web makes the web\n"
    "movie without encoding the picture again.\n",
    OPTIONS,
    "Files:\n"
    "  DIR/segment_WxH_FIRST_LAST.mp4, DIR/segment_WxH_FIRST_LAST.mp4.record\n"
    "               the segments and their records, as mirasynth-segment writes\n"
    "               them\n"
    "  DIR/segment_WxH_FIRST_LAST_web.mp4 and its .record\n"
    "               with --web, the web segments and their records\n"
    "  DIR/capture_WxH.mp4, DIR/capture_WxH_web.mp4 (--web)\n"
    "               the joined video, written under a temporary name and\n"
    "               renamed when complete\n"
    "Exit status: 0 joined, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
    nullptr,
    [] { return encoderVersionLines(); },
};

// "1 h 02 min", "12 min", "45 s"
std::string durationText(double seconds)
{
    char text[32];
    const long whole = long(seconds + 0.5);
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60) std::snprintf(text, sizeof text, "%ld min", (whole + 30) / 60);
    else std::snprintf(text, sizeof text, "%ld s", whole);
    return text;
}

int showStatus(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    FolderStatus folder;
    const VideoStream stream = web ? VideoStream::WEB : VideoStream::CAPTURE;
    if (Problem problem = folderStatus(dir, size, stream, frames, folder)) return reportProblem(problem);
    if (todo) {
        for (const PlannedSegment& segment : folder.segments)
            if (needsRendering(segment.state)) std::printf("%d %d\n", segment.frames.first, segment.frames.last);
        return EXIT_DONE;
    }
    std::printf("%s: %zu %s %ssegments of %s, frames %d to %d\n", dir.c_str(), folder.segments.size(),
                folder.planned ? "planned" : "found", web ? "web " : "", size.text().c_str(), frames.first,
                frames.last);
    int done = 0, rendering = 0;
    for (const PlannedSegment& segment : folder.segments) {
        char range[32];
        std::snprintf(range, sizeof range, "%d-%d", segment.frames.first, segment.frames.last);
        std::string line = std::string("  ") + range + std::string(12 - std::min<size_t>(11, std::strlen(range)), ' ') +
                           segmentStateText(segment.state);
        if (!segment.why.empty()) line += ": " + segment.why;
        if (segment.state == SegmentState::DONE) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, " (%.1f s)", segment.seconds);
            line += seconds;
            ++done;
        }
        rendering += segment.state == SegmentState::RENDERING;
        std::printf("%s\n", line.c_str());
    }
    const double share = folder.totalCost > 0 ? folder.doneCost / folder.totalCost : 0;
    std::printf("done: %d of %zu segments, %.0f %% of the work by measured cost", done, folder.segments.size(),
                100 * share);
    if (folder.doneCost > 0 && share < 1) {
        // A segment renders at the pace of those done; those rendering now
        // share what is left.
        const double left = (folder.totalCost - folder.doneCost) * folder.doneSeconds / folder.doneCost;
        const int atOnce = std::max(1, rendering);
        std::printf("; about %s left at the pace of the segments done, %d at a time", durationText(left / atOnce).c_str(),
                    atOnce);
    }
    std::printf("\n");
    return EXIT_DONE;
}

int join(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    const VideoStream stream = web ? VideoStream::WEB : VideoStream::CAPTURE;
    std::vector<Segment> segments;
    if (Problem problem = findSegments(dir, size, stream, frames, segments)) return reportProblem(problem);
    if (Problem problem = checkCoverage(frames, segments)) return reportProblem({"cannot join: " + problem.what});
    const std::vector<Problem> problems = verifySegments(dir, segments);
    for (const Problem& problem : problems) reportProblem({"cannot join: " + problem.what});
    if (!problems.empty()) return EXIT_FAILED;
    std::vector<VideoPart> parts;
    for (const Segment& segment : segments) parts.push_back({dir + "/" + segment.name, segment.frames.count()});
    const std::string name = videoFileName(size, stream);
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
    std::string dir;
    if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
    if (status && todo) return refuseArguments(USAGE, "give --status or --todo, not both");
    if (status || todo) return endProgram(showStatus(size, frames, dir));
    return endProgram(join(size, frames, dir));
}
