#include "segment_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "program_options.h"
#include "record_text.h"
#include "sha256.h"

namespace {

constexpr const char* FORMAT_LINE = "mirasynth segment record 2";

// The record's text fields, in the order of its file.
struct Field {
    const char* name;
    std::string SegmentRecord::*text;
};

const Field TEXT_FIELDS[] = {
    {"host", &SegmentRecord::host},
    {"program", &SegmentRecord::program},
    {"renderer", &SegmentRecord::renderer},
    {"fingerprint", &SegmentRecord::fingerprint},
    {"shader", &SegmentRecord::shader},
    {"times", &SegmentRecord::times},
    {"encoder", &SegmentRecord::encoder},
    {"encoder arguments", &SegmentRecord::encoderArguments},
    {"first frame", &SegmentRecord::firstFrame},
    {"next frame", &SegmentRecord::nextFrame},
    {"sha256", &SegmentRecord::sha256},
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
    std::vector<TextField> fields = {{"size", record.size.text()}, {"frames", framesText(record.frames)}};
    for (const Field& field : TEXT_FIELDS) {
        fields.push_back({field.name, record.*field.text});
        if (field.text == &SegmentRecord::encoderArguments && record.encoderThreads > 0)
            fields.push_back({"encoder threads", std::to_string(record.encoderThreads)});
    }
    fields.push_back({"seconds", seconds});
    return recordTextOf(FORMAT_LINE, fields);
}

Problem parseRecord(const std::string& text, SegmentRecord& record)
{
    std::vector<TextField> fields;
    if (Problem problem = parseRecordText(text, FORMAT_LINE, "segment record", fields)) return problem;
    SegmentRecord read;
    const std::string* size = fieldValue(fields, "size");
    const std::string* frames = fieldValue(fields, "frames");
    const std::string* seconds = fieldValue(fields, "seconds");
    if (!size || !frames || !seconds) return Problem{"it lacks fields"};
    if (Problem problem = parseFrameSize(size->c_str(), read.size)) return problem;
    if (Problem problem = parseFrameRange(frames->c_str(), read.frames)) return problem;
    char* after = nullptr;
    read.seconds = std::strtod(seconds->c_str(), &after);
    if (after == seconds->c_str()) return Problem{"its seconds are no number: " + *seconds};
    for (const Field& field : TEXT_FIELDS) {
        const std::string* value = fieldValue(fields, field.name);
        if (!value) return Problem{"it lacks fields"};
        read.*field.text = *value;
    }
    // Records of earlier builds have no threads: they stay 0.
    if (const std::string* threads = fieldValue(fields, "encoder threads"))
        if (Problem problem = parseWholeNumber(threads->c_str(), 1, MAX_ENCODER_THREADS, read.encoderThreads))
            return Problem{"its encoder threads are " + problem.what};
    record = read;
    return {};
}

Problem readRecord(const std::string& path, SegmentRecord& record)
{
    std::string text;
    if (Problem problem = readTextFile(path, text)) return problem;
    return parseRecord(text, record);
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

int frameTimeOf(int frame)
{
    FrameClock clock;
    for (int before = 0; before < frame; ++before) beginFrame(clock);
    return beginFrame(clock).t;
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
    return writeFileInPlace(folder, name, recordText(record),
                            "an unfinished segment record of a program that was killed");
}
