/*
 * Joins videos by handing ffmpeg a list held in memory and an unnamed-as-yet temporary file, both
 * as inherited descriptors. The result must then pass each check in turn: whole boxes, the exact
 * sum of the parts' frames and, if asked, a full decode. Only after that is it committed under its
 * name, so a failed join returns before the commit.
 */
#include "video_join.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "ffmpeg_run.h"
#include "mp4_file.h"
#include "picture_format.h"
#include "scope_exit.h"
#include "temporary_files.h"

namespace {

// The concat demuxer's list: for each part a "file '<path>'" line, quotes
// within a path written as '\'', and its length in seconds.
std::string concatList(const std::vector<VideoPart>& parts)
{
    std::string list = "ffconcat version 1.0\n";
    for (const VideoPart& part : parts) {
        list += "file 'file:";
        // A quote cannot be escaped inside quotes, so it closes them, adds an escaped one and
        // opens them again: a'b is written 'file:a'\''b'.
        for (char c : part.path) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
        char duration[64];
        // The leading quote closes the path opened above. At 60 frames per second, 100 frames give
        // "duration 1.666667".
        std::snprintf(duration, sizeof duration, "'\nduration %.6f\n", double(part.frames) / FRAMES_PER_SECOND);
        list += duration;
    }
    return list;
}

}  // namespace

Problem joinVideos(const std::vector<VideoPart>& parts, const std::string& folder, const std::string& name,
                   bool decode)
{
    long frames = 0;
    for (const VideoPart& part : parts) frames += part.frames;
    const std::string path = folder + "/" + name;
    Temporary joined;
    if (Problem why = createTemporary(joined, folder, name, TemporaryKind::FILE,
                                      "an unfinished video of a join that was killed"))
        return Problem{"cannot write " + path + ": " + why.what};
    ScopeExit discard([&] { discardTemporary(joined); });

    // The list and the joined file go to ffmpeg as its descriptors 3 and 4.
    const int list = memfd_create("concat-list", MFD_CLOEXEC);
    ScopeExit closeList([&] {
        if (list >= 0) close(list);
    });
    const std::string text = concatList(parts);
    if (list < 0) return Problem{std::string("cannot join the segments: ") + std::strerror(errno)};
    if (Problem why = writeAll(list, text.data(), text.size())) return Problem{"cannot join the segments: " + why.what};

    // The list was just written, but opening /dev/fd/3 on Linux opens the file anew from its
    // start, so no rewind is needed. The output path has no extension to tell the format, hence -f
    // mp4, and the file already exists, hence -y.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "concat", "-safe", "0", "-i", "file:/dev/fd/3",
                                     "-map", "0:v:0", "-c", "copy", "-f", "mp4", "file:/dev/fd/4"};
    FfmpegRun run;
    // If ffmpeg never started, its message stands alone, as the fault has nothing to do with this
    // video.
    if (Problem problem = runFfmpeg(args, {list, joined.fd}, run))
        return run.ran ? Problem{"cannot make " + path + ": " + problem.what} : problem;
    if (!isCompleteMp4(joined.fd)) return Problem{"cannot make " + path + ": ffmpeg left it unfinished"};
    Mp4Video video;
    // readMp4Video takes a path, so the open temporary is reached through its descriptor's link.
    const std::string written = "/proc/self/fd/" + std::to_string(joined.fd);
    if (readMp4Video(written.c_str(), video) || video.frames != frames)
        return Problem{"cannot make " + path + ": it holds " + std::to_string(video.frames) + " frames, not " +
                       std::to_string(frames)};
    if (decode) {
        // Every frame decoded, the first error fatal.
        const std::vector<std::string> check = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                                "-xerror", "-err_detect", "explode", "-i", "file:/dev/fd/3",
                                                "-map", "0:v:0", "-f", "null", "-"};
        // The joined file is the only descriptor passed this time, so it is number 3 here, not 4.
        if (Problem problem = runFfmpeg(check, {joined.fd}, run))
            return Problem{"cannot make " + path + ": it does not decode: " + problem.what};
    }
    if (Problem why = commitTemporary(joined)) return Problem{"cannot make " + path + ": " + why.what};
    return {};
}
