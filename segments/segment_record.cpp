#include "segment_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "encoder_pipe.h"
#include "frame_clock.h"
#include "program_options.h"
#include "record_text.h"
#include "sha256.h"

namespace {

constexpr const char* FORMAT_LINE = "mirasynth segment record 2";

// What a text field holds.
enum class Form {
    TEXT,     // any text, for people
    NAME,     // text, not empty
    DIGEST,   // a SHA-256
    NEXT,     // a SHA-256, or NO_NEXT_FRAME after the capture's last frame
};

// The record's text fields, in the order of its file.
struct Field {
    const char* name;
    const char* what;   // as a problem names it: "its first frame"
    std::string SegmentRecord::*text;
    Form form;
};

const Field TEXT_FIELDS[] = {
    {"host", "its host", &SegmentRecord::host, Form::NAME},
    {"program", "its program", &SegmentRecord::program, Form::TEXT},
    {"renderer", "its renderer", &SegmentRecord::renderer, Form::TEXT},
    {"fingerprint", "its fingerprint", &SegmentRecord::fingerprint, Form::DIGEST},
    {"shader", "its shader", &SegmentRecord::shader, Form::DIGEST},
    {"times", "its frames' times", &SegmentRecord::times, Form::DIGEST},
    {"encoder", "its encoder", &SegmentRecord::encoder, Form::NAME},
    {"encoder arguments", "its encoder's arguments", &SegmentRecord::encoderArguments, Form::NAME},
    {"first frame", "its first frame", &SegmentRecord::firstFrame, Form::DIGEST},
    {"next frame", "its next frame", &SegmentRecord::nextFrame, Form::NEXT},
    {"sha256", "its file's SHA-256", &SegmentRecord::sha256, Form::DIGEST},
};

// Every field a record may have.
const char* const FIELD_NAMES[] = {"size",  "frames",   "host",    "program",           "renderer",
                                   "fingerprint", "shader", "times", "encoder", "encoder arguments",
                                   "encoder threads", "first frame", "next frame", "sha256", "seconds"};

// The Problem of text field `field` whose value is not of its form, for a
// record of `frames`.
Problem formProblem(const Field& form, const TextField& field, const FrameRange& frames)
{
    const std::string& value = field.value;
    switch (form.form) {
    case Form::TEXT:
        return {};
    case Form::NAME:
        if (value.empty()) return fieldProblem(field, std::string(form.what) + " is empty");
        return {};
    case Form::DIGEST:
        if (isSha256Text(value)) return {};
        break;
    case Form::NEXT:
        if (frames.last + 1 == CAPTURE_FRAME_COUNT) {
            if (value == NO_NEXT_FRAME) return {};
            return fieldProblem(field, std::string(form.what) + " is not \"" + NO_NEXT_FRAME +
                                           "\" after the capture's last frame: " + shownText(value));
        }
        if (value == NO_NEXT_FRAME)
            return fieldProblem(field, std::string(form.what) + " is \"" + NO_NEXT_FRAME + "\", but frame " +
                                           std::to_string(frames.last + 1) + " follows its last");
        if (isSha256Text(value)) return {};
        break;
    }
    return fieldProblem(field, std::string(form.what) + " is no SHA-256: " + shownText(value));
}

// Seconds as the record writes them: digits, and a point and digits after
// it, from 0 to MAX_RECORD_SECONDS.
bool readSeconds(const std::string& text, double& seconds)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string part = point == std::string::npos ? "0" : text.substr(point + 1);
    const char* digits = "0123456789";
    if (whole.empty() || whole.size() > 12 || part.empty() || whole.find_first_not_of(digits) != std::string::npos ||
        part.find_first_not_of(digits) != std::string::npos)
        return false;
    seconds = std::strtod(text.c_str(), nullptr);
    return seconds <= MAX_RECORD_SECONDS;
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
    std::vector<TextField> fields = {{"size", record.size.text()}, {"frames", frameRangeText(record.frames)}};
    for (const Field& field : TEXT_FIELDS) {
        fields.push_back({field.name, record.*field.text});
        if (field.text == &SegmentRecord::encoderArguments && record.encoderThreads > 0)
            fields.push_back({"encoder threads", std::to_string(record.encoderThreads)});
    }
    fields.push_back({"seconds", seconds});
    return recordTextOf(FORMAT_LINE, fields);
}

RecordRead parseRecord(const std::string& text)
{
    RecordRead read;
    const RecordReading reading = readRecordText(text, FORMAT_LINE, "segment record", FIELD_NAMES);
    auto fault = [&](Problem problem) {
        read.record = SegmentRecord{};
        read.problem = std::move(problem);
        read.damaged = true;
        return read;
    };
    if (reading.problem) {
        read.problem = reading.problem;
        read.damaged = !reading.earlier;
        return read;
    }
    const std::vector<TextField>& fields = reading.fields;
    SegmentRecord& record = read.record;
    const TextField* size = findField(fields, "size");
    const TextField* frames = findField(fields, "frames");
    const TextField* seconds = findField(fields, "seconds");
    for (const auto& [field, name] : {std::pair{size, "size"}, {frames, "frames"}, {seconds, "seconds"}})
        if (Problem problem = missingField(field, name)) return fault(problem);
    if (parseFrameSize(size->value.c_str(), record.size))
        return fault(fieldProblem(*size, "its size is no size WIDTHxHEIGHT from " + FrameSize{MIN_FRAME_SIDE, MIN_FRAME_SIDE}.text() +
                                             " to " + FrameSize{MAX_FRAME_WIDTH, MAX_FRAME_HEIGHT}.text() + ": " +
                                             shownText(size->value)));
    if (parseFrameRange(frames->value.c_str(), record.frames))
        return fault(fieldProblem(*frames, "its frames are no range FIRST-LAST from 0 to " +
                                               std::to_string(CAPTURE_FRAME_COUNT - 1) + ": " + shownText(frames->value)));
    if (!readSeconds(seconds->value, record.seconds))
        return fault(fieldProblem(*seconds, "its seconds are no number from 0 to " +
                                                std::to_string(long(MAX_RECORD_SECONDS)) + ": " +
                                                shownText(seconds->value)));
    for (const Field& form : TEXT_FIELDS) {
        const TextField* field = findField(fields, form.name);
        if (Problem problem = missingField(field, form.name)) return fault(problem);
        if (Problem problem = formProblem(form, *field, record.frames)) return fault(problem);
        record.*form.text = field->value;
    }
    // Records of earlier builds have no threads: they stay 0.
    if (const TextField* threads = findField(fields, "encoder threads"))
        if (parseWholeNumber(threads->value.c_str(), 1, MAX_ENCODER_THREADS, record.encoderThreads))
            return fault(fieldProblem(*threads, "its encoder threads are no whole number from 1 to " +
                                                    std::to_string(MAX_ENCODER_THREADS) + ": " +
                                                    shownText(threads->value)));
    return read;
}

RecordRead readRecord(const std::string& path)
{
    std::string text;
    if (Problem problem = readTextFile(path, text)) return {SegmentRecord{}, problem, false};
    return parseRecord(text);
}

std::string frameTimesDigest(const FrameRange& frames)
{
    std::string times;
    for (int frame = frames.first; frame <= frames.last; ++frame) times += std::to_string(frameTime(frame).t) + "\n";
    return sha256Of(times);
}

Problem writeRecord(const std::string& folder, const std::string& name, const SegmentRecord& record)
{
    // A record that would be read as damaged (a host named with a tab, a
    // fingerprint that is no digest) is not written: its segment would be
    // rendered again on every run.
    const std::string text = recordText(record);
    if (const RecordRead read = parseRecord(text); read.problem)
        return Problem{"it would not be read back: " + read.problem.what};
    return writeFileInPlace(folder, name, text, "an unfinished segment record of a program that was killed");
}
