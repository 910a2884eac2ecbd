#include "segment_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>

#include "mp4_file.h"
#include "segment_record.h"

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

Problem findSegments(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     std::vector<Segment>& segments)
{
    std::vector<Segment> named;
    if (Problem problem = namedSegments(dir, size, stream, named)) return problem;
    for (const Segment& segment : named) {
        if (segment.frames.last < frames.first || segment.frames.first > frames.last) continue;
        if (Problem problem = checkSegmentFile(dir + "/" + segment.name, size, segment.frames)) return problem;
        segments.push_back(segment);
    }
    return {};
}

namespace {

// "a, b and c", for the names of segments.
std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The first 12 digits of a digest, or a whole shorter value, for a message.
std::string shortened(const std::string& value)
{
    const bool digest = value.size() == 64 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
    return digest ? value.substr(0, 12) : value;
}

}  // namespace

std::vector<Problem> verifySegments(const std::string& dir, const std::vector<Segment>& segments)
{
    std::vector<Problem> problems;
    std::vector<Segment> recorded;
    std::vector<SegmentRecord> records;
    for (const Segment& segment : segments) {
        const std::string path = dir + "/" + segment.name;
        SegmentRecord record;
        if (Problem why = readRecord(path + ".record", record)) {
            problems.push_back({path + " has no record that can be read (" + why.what +
                                "): made by another build or program, it is foreign"});
            continue;
        }
        std::string digest;
        if (Problem why = fileDigest(path, digest)) {
            problems.push_back({"cannot read " + path + ": " + why.what});
            continue;
        }
        if (digest != record.sha256) {
            problems.push_back({path + " is damaged: its bytes do not match its record"});
            continue;
        }
        if (record.frames.first != segment.frames.first || record.frames.last != segment.frames.last)
            problems.push_back({path + " has the record of other frames"});
        recorded.push_back(segment);
        records.push_back(record);
    }
    // Every field all segments share, with the segments of each value.
    if (!records.empty()) {
        const size_t fieldCount = comparedFields(records[0], false).size();
        for (size_t f = 0; f < fieldCount; ++f) {
            std::map<std::string, std::vector<std::string>> byValue;
            std::vector<std::string> order;
            std::string what;
            for (size_t i = 0; i < records.size(); ++i) {
                const RecordField field = comparedFields(records[i], false)[f];
                what = field.what;
                if (byValue[field.value].empty()) order.push_back(field.value);
                byValue[field.value].push_back(recorded[i].name);
            }
            if (order.size() < 2) continue;
            std::string text = "the segments were not made alike: " + what + " of ";
            for (size_t v = 0; v < order.size(); ++v)
                text += (v == 0 ? "" : " against ") + listed(byValue[order[v]]) + " (" + shortened(order[v]) + ")";
            problems.push_back({text});
        }
    }
    // The streams' headers: a stitchable stream keeps them the same in
    // every segment, and a decoder of the joined video reads the first.
    std::string firstConfig, firstName;
    for (const Segment& segment : recorded) {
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
