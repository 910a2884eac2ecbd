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
#include "segment_judge.h"
#include "segment_status.h"
#include "segments.h"
#include "video_join.h"

namespace {

// The options fill this and the values below before main uses them. showStatus and join take size
// and frames as parameters of the same names, which hide these, while the flags are read here
// directly.
FrameSize size;
// Starts as the whole capture, so without --frames a join demands every frame.
FrameRange frames = wholeCapture();
bool decode = false, status = false, todo = false, json = false, leftOut = false, web = false;
std::string outDir;
// Entries without a reader are flags and need the address of a bool; the compiler does not check
// this, as the target is untyped.
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    outOption(&outDir, "  --out DIR    the folder of the segments, where the video goes (default:\n"
                       "               the current folder); DIR alone says the same\n"),
    sizeOption(&size),
    {"--verify", nullptr, nullptr, &decode,
     "  --verify     also decode the joined video whole before it is put in place,\n"
     "               any error of the decoder fatal\n"},
    {"--status", nullptr, nullptr, &status,
     "  --status     join nothing; say the folder's renderer, list each planned\n"
     "               range (DIR/plan_WxH.txt, as the farm scripts write it, else\n"
     "               the segments there and the gaps between them) as done (with\n"
     "               its time and host), rendering now, left by a killed run,\n"
     "               stale, foreign, damaged or mismatched at a seam (with why),\n"
     "               or missing; then each host with its segments and their time,\n"
     "               the hosts left out and why, the seams that differ, and the\n"
     "               share of the work done by measured cost with the time left\n"
     "               at the pace of the segments done\n"},
    {"--json", nullptr, nullptr, &json,
     "  --json       with --status, the same as one JSON object (below)\n"},
    {"--todo", nullptr, nullptr, &todo,
     "  --todo       join nothing; print \"FIRST LAST\" for each planned range that\n"
     "               is to be rendered (again): all but the done ones and those\n"
     "               rendering now\n"},
    {"--left-out", nullptr, nullptr, &leftOut,
     "  --left-out   join nothing; print the name of each host noted as left out\n"
     "               (DIR/left_out_WxH/), one a line: it makes otherwise than the\n"
     "               folder's renderer\n"},
    {"--web", nullptr, nullptr, &web,
     "  --web        the web segments instead (segment_WxH_FIRST_LAST_web.mp4, as\n"
     "               mirasynth-segment --web writes them), joined into\n"
     "               DIR/capture_WxH_web.mp4, or their status; the two sets\n"
     "               are apart: a web segment is none of the capture's\n"},
};

// The last member is a function rather than a text, so the encoder's version lines are put
// together only when it is called.
const ProgramUsage USAGE = {
    "mirasynth-join",
    "usage: mirasynth-join [--size WxH] [--frames FIRST-LAST] [--web] [--verify] [--out DIR]\n"
    "       mirasynth-join [--size WxH] [--frames FIRST-LAST] [--web] --status [--json]|--todo|--left-out [--out DIR]\n"
    "       mirasynth-join [...] DIR\n"
    "Joins the segments in DIR (segment_WxH_FIRST_LAST.mp4, as mirasynth-segment\n"
    "writes them) into DIR/capture_WxH.mp4 by stream copy, without encoding them\n"
    "again: the video a single mirasynth-capture makes, which mirasynth-mux\n"
    "turns into the movie. First it checks that the segments hold every frame of\n"
    "the capture (or of FIRST to LAST) exactly once and that each is complete,\n"
    "that each has its record and holds the bytes its record names, that each\n"
    "was made as the folder's renderer makes segments (DIR/renderer_WxH.txt:\n"
    "the renderer's fingerprint, the shader, the encoder and its arguments, as\n"
    "the first segment made there fixed them), that at every seam the frame\n"
    "after a segment, as it drew it, is the next one's first frame, and that\n"
    "their H.264 headers are the same; otherwise it names each segment, or\n"
    "seam, on a line of its own and writes nothing. Segments wholly\n"
    "outside the frames are left out. With --web the same for the web segments,\n"
    "into DIR/capture_WxH_web.mp4, from which mirasynth-mux --web makes the web\n"
    "movie without encoding the picture again.\n",
    OPTIONS,
    "The JSON object of --status --json, on one line: \"folder\", \"size\" (\"WxH\"),\n"
    "\"stream\" (\"capture\" or \"web\"), \"frames\" ([FIRST, LAST]), \"planned\" (the\n"
    "ranges come from the plan), \"renderer\" (null before the first segment,\n"
    "else {\"fingerprint\", \"renderer\", \"host\"}), \"segments\" (in order, each\n"
    "{\"first\", \"last\", \"state\" as the list says it, \"why\" (\"\" for none),\n"
    "\"host\" and \"seconds\" (from its record; null without one), \"to_render\"\n"
    "(what --todo prints)}), \"hosts\" ([{\"host\", \"segments\", \"done\",\n"
    "\"seconds\"}] by name), \"left_out\" ([{\"host\", \"why\"}]), \"damaged_notes\" (a\n"
    "text for each note of a host left out that is damaged and counts for\n"
    "nothing), \"seams\" (a text for each seam that differs), \"done\", \"total\",\n"
    "\"rendering\" (counts of segments), \"done_share\" (0 to 1, by measured cost)\n"
    "and \"seconds_left\" (null when nothing is done to go by, or nothing is\n"
    "left). Bytes of names and records that are not UTF-8 stand as U+FFFD.\n"
    "Files:\n"
    "  DIR/renderer_WxH.txt\n"
    "               the folder's renderer, which every segment is judged by\n"
    "  DIR/left_out_WxH/HOST\n"
    "               a note of each host left out, as the host made it\n"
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

int showStatus(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    FolderStatus folder;
    const VideoStream stream = web ? VideoStream::WEB : VideoStream::CAPTURE;
    if (Problem problem = folderStatus(dir, size, stream, frames, folder)) return reportProblem(problem);
    if (todo) {
        for (const JudgedSegment& segment : folder.segments)
            if (needsRendering(segment.state)) std::printf("%d %d\n", segment.frames.first, segment.frames.last);
    } else if (leftOut) {
        for (const LeftOutHost& host : folder.leftOut) std::printf("%s\n", host.host.c_str());
    } else {
        const std::string text = json ? statusJson(folder) : statusText(folder);
        // Written by length, so the text goes out whole, whatever bytes it holds, and is never
        // taken for a format.
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return EXIT_DONE;
}

// Goes from cheap checks to costly work: open the folder, list the segments by name, check that
// they cover the frames, judge each one, then the seams, then the stream headers, and only then
// join. Nothing is written before all checks have passed.
int join(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    SegmentFolder folder;
    // The stream is chosen once, here. Later steps take it from folder.stream, so listing, judging
    // and naming the video cannot mix the two sets.
    if (Problem problem = openSegmentFolder(dir, size, web ? VideoStream::WEB : VideoStream::CAPTURE, folder))
        return reportProblem(problem);
    std::vector<Segment> segments, named;
    if (Problem problem = namedSegments(dir, size, folder.stream, named)) return reportProblem(problem);
    // Keeps each segment that shares at least one frame with the range. For frames 100 to 199,
    // segment 0-99 goes (99 < 100) and so does 200-299 (200 > 199), while 150-250 stays although
    // it sticks out, and is left for checkCoverage to judge.
    for (const Segment& segment : named)
        if (segment.frames.last >= frames.first && segment.frames.first <= frames.last) segments.push_back(segment);
    // Comes before the judging, which would be wasted on a set with gaps or overlaps, and ends the
    // join at once.
    if (Problem problem = checkCoverage(frames, segments)) return reportProblem({"cannot join: " + problem.what});
    std::vector<JudgedSegment> judged;
    // Judged in the order of segments, so that neighbours in this list are neighbours in the
    // video, as judging the seams needs.
    for (const Segment& segment : segments) judged.push_back(judgeSegment(folder, segment.frames));
    // Adds up the statuses reportProblem returns, so it relies on a failure's status being
    // positive. Only zero or not zero matters. Going on after a refusal lets one run name every
    // bad segment and seam instead of just the first.
    int refused = 0;
    for (const JudgedSegment& segment : judged)
        if (segment.state != SegmentState::DONE) refused += reportProblem({"cannot join: " + verdictText(folder, segment)});
    for (const std::string& seam : judgeSeams(judged)) refused += reportProblem({"cannot join: " + seam});
    // The headers are compared only when each segment is done and the seams agree, so a segment
    // already refused is not reported a second time for its headers.
    if (refused == 0)
        for (const Problem& problem : checkStreamHeaders(dir, segments))
            refused += reportProblem({"cannot join: " + problem.what});
    if (refused > 0) return EXIT_FAILED;
    std::vector<VideoPart> parts;
    // The parts keep the order of segments, which is the order of the frames in the joined video.
    // Each carries its expected number of frames: 100 to 199 gives 100.
    for (const Segment& segment : segments) parts.push_back({dir + "/" + segment.name, segment.frames.count()});
    const std::string name = videoFileName(size, folder.stream);
    // decode asks for the joined video to be decoded whole before it takes its final name; without
    // --verify that pass is left out.
    if (Problem problem = joinVideos(parts, dir, name, decode)) return reportProblem(problem);
    std::printf("%s/%s: frames %d to %d from %zu segments\n", dir.c_str(), name.c_str(), frames.first, frames.last,
                segments.size());
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    // This status is an int that lives only within the if statement and hides the flag of the same
    // name. The tests further down read the flag again.
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    std::string dir;
    // Settles on one folder from --out and the operand. The program does not change into it, so
    // the functions above put dir in front of the names they use.
    if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
    if (int(status) + int(todo) + int(leftOut) > 1)
        return refuseArguments(USAGE, "give one of --status, --todo and --left-out");
    if (json && !status) return refuseArguments(USAGE, "--json goes with --status");
    if (status || todo || leftOut) return endProgram(showStatus(size, frames, dir));
    return endProgram(join(size, frames, dir));
}
