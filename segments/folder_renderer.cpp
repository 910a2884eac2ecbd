#include "folder_renderer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "record_text.h"
#include "sha256.h"
#include "temporary_files.h"
#include "descriptor_io.h"

namespace {

constexpr const char* FORMAT_LINE = "mirasynth renderer 1";

struct Field {
    const char* name;
    const char* what;   // how a difference names it; nullptr: for people, not compared
    std::string RendererRecord::*text;
    bool digest;        // a SHA-256; otherwise text, not empty where compared or the host
};

const Field FIELDS[] = {
    {"fingerprint", "the renderer's fingerprint", &RendererRecord::fingerprint, true},
    {"shader", "the scene shader", &RendererRecord::shader, true},
    {"encoder", "the encoder's version", &RendererRecord::encoder, false},
    {"encoder arguments", "the encoder's arguments", &RendererRecord::encoderArguments, false},
    {"web encoder arguments", "the web encoder's arguments", &RendererRecord::webEncoderArguments, false},
    {"renderer", nullptr, &RendererRecord::renderer, false},
    {"host", nullptr, &RendererRecord::host, false},
    {"program", nullptr, &RendererRecord::program, false},
};

const char* const FIELD_NAMES[] = {"size",         "fingerprint", "shader", "encoder", "encoder arguments",
                                   "web encoder arguments", "renderer", "host", "program"};

RendererDifference differenceOf(const char* what, const std::string& ours, const std::string& theirs)
{
    if (ours == theirs) return {};
    return {what, shortDigest(ours), shortDigest(theirs)};
}

}  // namespace

std::string rendererFileName(const FrameSize& size)
{
    return "renderer_" + size.text() + ".txt";
}

std::string rendererText(const RendererRecord& renderer)
{
    std::vector<TextField> fields = {{"size", renderer.size.text()}};
    for (const Field& field : FIELDS) fields.push_back({field.name, renderer.*field.text});
    return recordTextOf(FORMAT_LINE, fields);
}

Problem parseRenderer(const std::string& text, RendererRecord& renderer)
{
    const RecordReading reading = readRecordText(text, FORMAT_LINE, "folder's renderer", FIELD_NAMES);
    if (reading.problem) return reading.problem;
    RendererRecord read;
    const TextField* size = findField(reading.fields, "size");
    if (Problem problem = missingField(size, "size")) return problem;
    if (parseFrameSize(size->value.c_str(), read.size))
        return fieldProblem(*size, "its size is no size WIDTHxHEIGHT from " +
                                       FrameSize{MIN_FRAME_SIDE, MIN_FRAME_SIDE}.text() + " to " +
                                       FrameSize{MAX_FRAME_WIDTH, MAX_FRAME_HEIGHT}.text() + ": " +
                                       shownText(size->value));
    for (const Field& form : FIELDS) {
        const TextField* field = findField(reading.fields, form.name);
        if (Problem problem = missingField(field, form.name)) return problem;
        const std::string its = std::string("its ") + form.name;
        if (form.digest && !isSha256Text(field->value))
            return fieldProblem(*field, its + " is no SHA-256: " + shownText(field->value));
        if ((form.what || form.text == &RendererRecord::host) && field->value.empty())
            return fieldProblem(*field, its + " is empty");
        read.*form.text = field->value;
    }
    renderer = read;
    return {};
}

namespace {

FolderRenderer failed(const std::string& what)
{
    FolderRenderer folder;
    folder.problem = Problem{what};
    return folder;
}

}  // namespace

FolderRenderer readFolderRenderer(const std::string& dir, const FrameSize& size)
{
    FolderRenderer folder;
    const std::string path = dir + "/" + rendererFileName(size);
    std::string text;
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return folder;
    if (Problem problem = readTextFile(path, text)) return failed("cannot read " + path + ": " + problem.what);
    folder.found = true;
    if (Problem problem = parseRenderer(text, folder.renderer)) {
        folder.problem = Problem{"cannot read " + inRecordFile(path, problem) +
                                 "; remove it to fix the folder's renderer again"};
    } else if (!(folder.renderer.size == size)) {
        folder.problem = Problem{path + " is the renderer of " + folder.renderer.size.text()};
    }
    return folder;
}

FolderRenderer fixFolderRenderer(const std::string& dir, const RendererRecord& mine)
{
    FolderRenderer folder = readFolderRenderer(dir, mine.size);
    if (folder.problem || folder.found) return folder;
    const std::string name = rendererFileName(mine.size);
    RendererRecord check;
    if (Problem problem = parseRenderer(rendererText(mine), check))
        return failed("cannot write " + dir + "/" + name + ": it would not be read back: " + problem.what);
    Temporary file;
    Problem problem = createTemporary(file, dir, name, TemporaryKind::FILE,
                                      "an unfinished renderer record of a program that was killed");
    const std::string text = rendererText(mine);
    if (!problem) problem = writeAll(file.fd, text.data(), text.size());
    bool taken = false;
    if (!problem) {
        const UnlessTaken committed = commitTemporaryUnlessTaken(file);
        problem = committed.problem;
        taken = committed.taken;
    }
    discardTemporary(file);
    if (problem) return failed("cannot write " + dir + "/" + name + ": " + problem.what);
    if (!taken) return {{}, true, true, mine};
    // Another host fixed it meanwhile.
    folder = readFolderRenderer(dir, mine.size);
    if (!folder.problem && !folder.found)
        folder.problem = Problem{"cannot read " + dir + "/" + name + ": it was removed as it was made"};
    return folder;
}

RendererDifference hostDifference(const RendererRecord& folder, const RendererRecord& host)
{
    for (const Field& field : FIELDS)
        if (field.what)
            if (RendererDifference difference = differenceOf(field.what, host.*field.text, folder.*field.text))
                return difference;
    return {};
}

RendererDifference recordDifference(const RendererRecord& folder, const SegmentRecord& record, VideoStream stream)
{
    const std::string& arguments = stream == VideoStream::WEB ? folder.webEncoderArguments : folder.encoderArguments;
    for (const RendererDifference& difference :
         {differenceOf("the renderer's fingerprint", record.fingerprint, folder.fingerprint),
          differenceOf("the scene shader", record.shader, folder.shader),
          differenceOf("the encoder's version", record.encoder, folder.encoder),
          differenceOf(stream == VideoStream::WEB ? "the web encoder's arguments" : "the encoder's arguments",
                       record.encoderArguments, arguments)})
        if (difference) return difference;
    return {};
}

std::string rendererKind(const RendererRecord& renderer)
{
    std::string text;
    for (const Field& field : FIELDS)
        if (field.what) text += renderer.*field.text + "\n";
    return sha256Of(text);
}

std::string shortDigest(const std::string& value)
{
    return isSha256Text(value) ? value.substr(0, 12) : value;
}
