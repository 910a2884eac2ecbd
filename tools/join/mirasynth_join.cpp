// mirasynth-join [--size WxH] [--frames FIRST-LAST] DIR: the segments in DIR
// joined into DIR/capture_WxH.mp4 by stream copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "file_names.h"
#include "interrupts.h"
#include "mp4_file.h"
#include "program_args.h"
#include "segments.h"
#include "video_join.h"

namespace {

const ProgramUsage USAGE = {
    "mirasynth-join",
    "usage: mirasynth-join [--size WxH] [--frames FIRST-LAST] DIR\n"
    "Joins the segments in DIR (segment_WxH_FIRST_LAST.mp4, as mirasynth-segment\n"
    "writes them) into DIR/capture_WxH.mp4 by stream copy, without encoding them\n"
    "again: the video a single mirasynth-capture makes, which mirasynth-mux\n"
    "turns into the movie. First it checks that the segments hold every frame of\n"
    "the capture (or of FIRST to LAST) exactly once and that each is complete;\n"
    "otherwise it names the frames or the file and writes nothing. Segments\n"
    "wholly outside the frames are left out.\n"
    "Options:\n"
    "  --frames FIRST-LAST  only these frames (default: 0-7292)\n"
    SIZE_OPTION_USAGE
    "  -h, --help   show this and exit\n"
    "Exit status: 0 joined, 1 failure (said on standard error), 2 wrong\n"
    "arguments.\n",
};

// The segments of `size` in `dir` that hold frames of `frames`, each checked
// to be complete and of that size.
Problem findSegments(const std::string& dir, const FrameSize& size, const FrameRange& frames,
                     std::vector<Segment>& segments)
{
    DIR* listing = opendir(dir.c_str());
    if (!listing) return Problem{"cannot read " + dir + ": " + std::strerror(errno)};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) names.push_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) {
        if (!looksLikeSegmentOf(name, size)) continue;
        const std::string path = dir + "/" + name;
        Segment segment{{}, name};
        if (!parseSegmentFileName(name, size, segment.frames))
            return Problem{path + " is no segment: its name is not segment_" + size.text() + "_FIRST_LAST.mp4"};
        if (segment.frames.last < frames.first || segment.frames.first > frames.last) continue;
        Mp4Video video;
        if (!isCompleteMp4(path.c_str())) return Problem{path + " is incomplete: no finished MP4 video"};
        if (!readMp4Video(path.c_str(), video))
            return Problem{path + " is no segment: it holds no video"};
        if (video.width != size.width || video.height != size.height)
            return Problem{path + " is no segment of " + size.text() + ": its pictures are " +
                           std::to_string(video.width) + "x" + std::to_string(video.height)};
        if (video.frames != segment.frames.count())
            return Problem{path + " is incomplete: it holds " + std::to_string(video.frames) + " of its " +
                           std::to_string(segment.frames.count()) + " frames"};
        segments.push_back(segment);
    }
    return {};
}

int join(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    std::vector<Segment> segments;
    if (Problem problem = findSegments(dir, size, frames, segments)) return reportProblem(problem);
    if (Problem problem = checkCoverage(frames, segments)) return reportProblem({"cannot join: " + problem.what});
    std::vector<VideoPart> parts;
    for (const Segment& segment : segments) parts.push_back({dir + "/" + segment.name, segment.frames.count()});
    const std::string name = videoFileName(size);
    if (Problem problem = joinVideos(parts, dir, name)) return reportProblem(problem);
    std::printf("%s/%s: frames %d to %d from %zu segments\n", dir.c_str(), name.c_str(), frames.first, frames.last,
                segments.size());
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    startProgram();
    RangeArguments arguments;
    if (const int status = readRangeArguments(USAGE, argc, argv, arguments); status >= 0) return status;
    if (arguments.help) return showUsage(USAGE);
    const FrameSize& size = arguments.size;
    const FrameRange& frames = arguments.frames;
    const std::vector<const char*>& words = arguments.words;
    if (words.size() != 1) return refuseArguments(USAGE, "give the folder DIR");
    if (*words[0] == '\0') return refuseArguments(USAGE, "the folder's name is empty");
    return endProgram(join(size, frames, words[0]));
}
