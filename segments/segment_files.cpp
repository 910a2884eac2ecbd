#include "segment_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "mp4_file.h"
#include "segment_record.h"

Problem checkSegmentFile(const std::string& path, const FrameSize& size, const FrameRange& frames)
{
    if (!isCompleteMp4(path.c_str())) return Problem{"it is no finished MP4 video"};
    Mp4Video video;
    if (readMp4Video(path.c_str(), video)) return Problem{"it holds no video"};
    if (video.width != size.width || video.height != size.height)
        return Problem{"its pictures are " + std::to_string(video.width) + "x" + std::to_string(video.height)};
    if (video.frames != frames.count())
        return Problem{"it holds " + std::to_string(video.frames) + " of its " + std::to_string(frames.count()) +
                       " frames"};
    return {};
}

Problem namedSegments(const std::string& dir, const FrameSize& size, VideoStream stream,
                      std::vector<Segment>& segments)
{
    DIR* listing = opendir(dir.c_str());
    if (!listing) return Problem{"cannot read " + dir + ": " + std::strerror(errno)};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) names.push_back(entry->d_name);
    closedir(listing);
    const std::string record = recordFileName("");
    for (const std::string& name : names) {
        const bool isRecord =
            name.size() > record.size() && name.compare(name.size() - record.size(), record.size(), record) == 0;
        if (!looksLikeSegmentOf(name, size) || isRecord) continue;
        Segment segment{{}, name};
        const VideoStream other = stream == VideoStream::WEB ? VideoStream::CAPTURE : VideoStream::WEB;
        if (!parseSegmentFileName(name, size, segment.frames, other)) continue;
        if (Problem why = parseSegmentFileName(name, size, segment.frames, stream))
            return Problem{dir + "/" + name + " is no segment: " + why.what};
        segments.push_back(segment);
    }
    return {};
}

std::vector<Problem> checkStreamHeaders(const std::string& dir, const std::vector<Segment>& segments)
{
    std::vector<Problem> problems;
    std::string firstConfig, firstName;
    for (const Segment& segment : segments) {
        Mp4Video video;
        const std::string path = dir + "/" + segment.name;
        if (Problem why = readMp4Video(path.c_str(), video)) {
            problems.push_back({"cannot read " + path + ": " + why.what});
            continue;
        }
        if (firstName.empty()) {
            firstConfig = video.codecConfig;
            firstName = segment.name;
        } else if (video.codecConfig != firstConfig) {
            problems.push_back({path + " has other H.264 headers than " + firstName});
        }
    }
    return problems;
}
