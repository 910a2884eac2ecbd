#include "segment_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "mp4_file.h"

Problem checkSegmentFile(const std::string& path, const FrameSize& size, const FrameRange& frames)
{
    if (!isCompleteMp4(path.c_str())) return Problem{path + " is incomplete: no finished MP4 video"};
    Mp4Video video;
    if (readMp4Video(path.c_str(), video)) return Problem{path + " is no segment: it holds no video"};
    if (video.width != size.width || video.height != size.height)
        return Problem{path + " is no segment of " + size.text() + ": its pictures are " +
                       std::to_string(video.width) + "x" + std::to_string(video.height)};
    if (video.frames != frames.count())
        return Problem{path + " is incomplete: it holds " + std::to_string(video.frames) + " of its " +
                       std::to_string(frames.count()) + " frames"};
    return {};
}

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
        if (Problem why = parseSegmentFileName(name, size, segment.frames))
            return Problem{path + " is no segment: " + why.what};
        if (segment.frames.last < frames.first || segment.frames.first > frames.last) continue;
        if (Problem problem = checkSegmentFile(path, size, segment.frames)) return problem;
        segments.push_back(segment);
    }
    return {};
}
