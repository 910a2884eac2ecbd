#include "segment_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "frame_clock.h"
#include "sha256.h"
#include "temporary_files.h"

namespace {

constexpr const char* FORMAT_LINE = "mirasynth segment record 1";

// The record's fields as text, in the order of its file.
struct Field {
    const char* name;
    const char* what;       // as recordDifference names it; nullptr: not compared
    bool sameFramesOnly;    // compared only between records of the same frames
    std::string SegmentRecord::*text;
};

const Field TEXT_FIELDS[] = {
    {"program", nullptr, false, &SegmentRecord::program},
    {"renderer", nullptr, false, &SegmentRecord::renderer},
    {"fingerprint", "the renderer's fingerprint", false, &SegmentRecord::fingerprint},
    {"shader", "the scene shader", false, &SegmentRecord::shader},
    {"times", "the frames' times", true, &SegmentRecord::times},
    {"encoder", "the encoder's version", false, &SegmentRecord::encoder},
    {"encoder arguments", "the encoder's arguments", false, &SegmentRecord::encoderArguments},
    {"sha256", nullptr, false, &SegmentRecord::sha256},
};

std::string framesText(const FrameRange& frames)
{
    return std::to_string(frames.first) + "-" + std::to_string(frames.last);
}

}  // namespace

std::string recordFileName(const std::string& segmentName)
{
    return segmentName + ".record";
}

std::string recordText(const SegmentRecord& record)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", record.seconds);
    std::string text = std::string(FORMAT_LINE) + "\n";
    text += "size: " + record.size.text() + "\n";
    text += "frames: " + framesText(record.frames) + "\n";
    for (const Field& field : TEXT_FIELDS) text += std::string(field.name) + ": " + record.*field.text + "\n";
    text += std::string("seconds: ") + seconds + "\n";
    return text;
}

Problem parseRecord(const std::string& text, SegmentRecord& record)
{
    SegmentRecord read;
    bool haveSize = false, haveFrames = false, haveSeconds = false;
    bool haveText[std::size(TEXT_FIELDS)] = {};
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return Problem{"it is cut short"};
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            if (line != FORMAT_LINE) return Problem{"it is no segment record"};
            first = false;
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return Problem{"it has a line without a field: " + line};
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "size") {
            if (Problem problem = parseFrameSize(value.c_str(), read.size)) return problem;
            haveSize = true;
        } else if (name == "frames") {
            if (Problem problem = parseFrameRange(value.c_str(), read.frames)) return problem;
            haveFrames = true;
        } else if (name == "seconds") {
            char* after = nullptr;
            read.seconds = std::strtod(value.c_str(), &after);
            haveSeconds = after != value.c_str();
        } else {
            for (size_t i = 0; i < std::size(TEXT_FIELDS); ++i) {
                if (name != TEXT_FIELDS[i].name) continue;
                read.*TEXT_FIELDS[i].text = value;
                haveText[i] = true;
            }
        }
    }
    if (first) return Problem{"it is empty"};
    bool complete = haveSize && haveFrames && haveSeconds;
    for (bool have : haveText) complete = complete && have;
    if (!complete) return Problem{"it lacks fields"};
    record = read;
    return {};
}

Problem readRecord(const std::string& path, SegmentRecord& record)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Problem{std::strerror(errno)};
    std::string text;
    const Problem problem = readAll(fd, text);
    close(fd);
    if (problem) return problem;
    return parseRecord(text, record);
}

std::vector<RecordField> comparedFields(const SegmentRecord& record, bool sameFrames)
{
    std::vector<RecordField> fields = {{"the size", record.size.text()}};
    if (sameFrames) fields.push_back({"the frames", framesText(record.frames)});
    for (const Field& field : TEXT_FIELDS)
        if (field.what && (sameFrames || !field.sameFramesOnly)) fields.push_back({field.what, record.*field.text});
    return fields;
}

std::string recordDifference(const SegmentRecord& a, const SegmentRecord& b, bool sameFrames)
{
    const std::vector<RecordField> ours = comparedFields(a, sameFrames), theirs = comparedFields(b, sameFrames);
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i].value != theirs[i].value) return ours[i].what;
    return "";
}

std::string frameTimesDigest(const FrameRange& frames)
{
    FrameClock clock;
    std::string times;
    for (int frame = 0; frame <= frames.last; ++frame) {
        const FrameTime time = beginFrame(clock);
        if (frame >= frames.first) times += std::to_string(time.t) + "\n";
    }
    return sha256Of(times);
}

Problem fileDigest(const std::string& path, std::string& digest)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Problem{std::strerror(errno)};
    Sha256 hash = startSha256();
    static unsigned char part[1 << 20];
    for (;;) {
        const ssize_t n = read(fd, part, sizeof part);
        if (n > 0) {
            addToSha256(hash, part, size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            close(fd);
            return Problem{std::strerror(error)};
        }
    }
    close(fd);
    digest = finishSha256(hash);
    return {};
}

Problem writeRecord(const std::string& folder, const std::string& name, const SegmentRecord& record)
{
    Temporary file;
    Problem problem = createTemporary(file, folder, name, TemporaryKind::FILE,
                                      "an unfinished segment record of a program that was killed");
    if (!problem) problem = writeAll(file.fd, recordText(record).data(), recordText(record).size());
    if (!problem) problem = commitTemporary(file);
    discardTemporary(file);
    return problem;
}
