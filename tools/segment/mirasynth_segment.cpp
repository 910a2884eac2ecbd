// mirasynth-segment [--size WxH] [--web] FIRST LAST DIR: renders frames
// FIRST to LAST of the capture into one segment that mirasynth-join joins to
// the others, and with --web into a web segment too.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "build_info.h"
#include "capture_loop.h"
#include "encoder_identity.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "program_start.h"
#include "progress_watch.h"
#include "render_workers.h"
#include "renderer_fingerprint.h"
#include "scope_exit.h"
#include "segment_files.h"
#include "segment_record.h"
#include "segments.h"
#include "web_coding.h"

namespace {

FrameSize size;
FrameRange frames = {-1, -1};   // first -1: not given
std::string outDir;
bool web = false;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    outOption(&outDir, "  --out DIR    the folder the segment goes to (default: the current folder)\n"),
    sizeOption(&size),
    {"--web", nullptr, nullptr, &web,
     "  --web        also the web segment DIR/segment_WxH_FIRST_LAST_web.mp4 with\n"
     "               its own record: the same frames' bytes encoded a second\n"
     "               time, by a second ffmpeg, as mirasynth-capture --web\n"
     "               encodes its web stream (stitchable, for mirasynth-join\n"
     "               --web); both numbers of the size must be even\n"},
};

const ProgramUsage USAGE = {
    "mirasynth-segment",
    "usage: mirasynth-segment [--size WxH] [--web] --frames FIRST-LAST [--out DIR]\n"
    "       mirasynth-segment [--size WxH] [--web] FIRST LAST DIR\n"
    "Renders frames FIRST to LAST (0 to 7292) of the capture, with their own\n"
    "times in it, as mirasynth-capture renders and encodes them, into\n"
    "DIR/segment_WxH_FIRST_LAST.mp4 (the numbers with four digits), a segment\n"
    "that mirasynth-join joins to the others by stream copy. The segment is\n"
    "written under a temporary name and appears only when complete, with its\n"
    "record beside it (DIR/segment_WxH_FIRST_LAST.mp4.record: its frames, a\n"
    "fingerprint of how this host's renderer draws the scene, the shader, the\n"
    "encoder's version and arguments, the SHA-256 of the file). One that is there\n"
    "already is kept only when its record matches what this host would make and\n"
    "its bytes match its record; otherwise one line says why, and it is\n"
    "rendered again. So running the same command again after a crash goes on\n"
    "where it stopped. With --web each of the two files is kept by its own\n"
    "record; when either is missing or not kept, both are rendered again, from\n"
    "the same frames. mirasynth-plan says which ranges make segments of equal\n"
    "cost.\n",
    OPTIONS,
    "Environment:\n"
    "  MIRASYNTH_RENDER_WORKERS  how many processes render frames side by side,\n"
    "                            as for mirasynth-capture\n"
    "  MIRASYNTH_STALL_SECONDS   how long a render worker or the encoder may\n"
    "                            make no progress, as for mirasynth-capture\n"
    "Files:\n"
    "  DIR/segment_WxH_FIRST_LAST.mp4 and DIR/segment_WxH_FIRST_LAST.mp4.record\n"
    "               the segment and its record, each written under a temporary\n"
    "               name .NAME.XXXXXX and renamed when complete\n"
    "  DIR/segment_WxH_FIRST_LAST_web.mp4 and its .record\n"
    "               with --web, the web segment and its record, alike\n"
    "Exit status: 0 written or complete already, 1 failure (said on standard\n"
    "error), 2 wrong arguments; interrupted, it keeps no segment and ends by the\n"
    "signal (Ctrl-C again, a second or more later, stops at once).\n",
    nullptr,
    [] { return graphicsVersions() + encoderVersionLines(); },
};

// What this host would write into the record of a segment of `frames` made
// into `output`, but for its time and its file's digest.
Problem recordHere(const FrameRange& frames, const EncoderOutput& output, SegmentRecord& record)
{
    record.size = output.size;
    record.frames = frames;
    record.program = std::string("mirasynth-segment ") + programVersion() + " (commit " + buildCommit() + ")";
    record.renderer = rendererNames();
    record.fingerprint = rendererFingerprint();
    record.shader = sceneShaderDigest();
    record.times = frameTimesDigest(frames);
    record.encoderArguments = encoderArguments(output);
    if (Problem why = encoderVersions(record.encoder)) return Problem{"cannot ask the encoder: " + why.what};
    return {};
}

// Why the segment at `path` is not kept, or "" to keep it: it must be
// complete, have a record that matches `here`, and hold the bytes its
// record names.
std::string whyNotKept(const std::string& path, const SegmentRecord& here)
{
    if (Problem problem = checkSegmentFile(path, here.size, here.frames)) return problem.what;
    SegmentRecord record;
    if (Problem problem = readRecord(path + ".record", record))
        return path + " has no record that can be read (" + problem.what + "): it is foreign";
    const std::string difference = recordDifference(record, here, true);
    if (!difference.empty()) return path + " is stale: " + difference + " differs from this host's";
    std::string digest;
    if (Problem problem = fileDigest(path, digest)) return "cannot read " + path + ": " + problem.what;
    if (digest != record.sha256) return path + " is damaged: its bytes do not match its record";
    return "";
}

// One file a segment run makes: the segment of a stream, and its record as
// this host would write it.
struct SegmentFile {
    EncoderOutput output;
    std::string path;
    SegmentRecord record;
};

int renderSegment(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    int workerSetting = 0;
    if (Problem problem = readRenderWorkerSetting(workerSetting)) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, size, workerSetting)) return reportProblem(problem);
    // The capture's segment, then with --web the web segment.
    SegmentFile files[2];
    const int count = web ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        EncoderOutput& output = files[k].output;
        output.size = size;
        output.stream = k == 0 ? VideoStream::CAPTURE : VideoStream::WEB;
        output.folder = dir;
        output.name = segmentFileName(size, frames, output.stream);
        output.joinable = true;
        output.quiet = true;
        files[k].path = dir + "/" + output.name;
        if (Problem problem = recordHere(frames, output, files[k].record)) return reportProblem(problem);
    }
    const std::string& path = files[0].path;
    const std::string names = files[0].output.name + (web ? " and " + files[1].output.name : std::string());

    // Each file is kept by its own record; both are made again when either
    // is not kept, from the same frames.
    bool kept[2] = {};
    for (int k = 0; k < count; ++k) {
        if (access(files[k].path.c_str(), F_OK) != 0) continue;
        const std::string why = whyNotKept(files[k].path, files[k].record);
        kept[k] = why.empty();
        if (!kept[k]) sayNotice(why + ": rendering it again");
    }
    if (kept[0] && (!web || kept[1])) {
        for (int k = 0; k < count; ++k) std::printf("%s is complete already: kept\n", files[k].path.c_str());
        return EXIT_DONE;
    }
    for (int k = 0; k < count; ++k)
        if (kept[k])
            sayNotice(files[k].path + " is complete already, but is rendered again with " + files[1 - k].output.name);
    // A record stays beside only the segment it describes.
    for (int k = 0; k < count; ++k) {
        const std::string record = files[k].path + ".record";
        if (unlink(record.c_str()) != 0 && errno != ENOENT)
            return reportProblem({"cannot remove " + record + ": " + std::strerror(errno)});
    }

    // A segment is whole or nothing: an interrupt ends it after the frame
    // being written and keeps nothing; one that comes later ends it at once.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    setSuddenEndNotice(nullptr, "mirasynth: interrupted again: stopped at once, the segment is not kept\n");
    CaptureRange range;
    range.first = frames.first;
    range.count = frames.count();
    range.showFrames = false;
    range.showProgress = true;
    std::printf("%s%s: frames %d to %d at %s, %s\n", path.c_str(),
                web ? (" and " + files[1].output.name).c_str() : "", frames.first, frames.last, size.text().c_str(),
                renderersText(renderer).c_str());
    const auto start = std::chrono::steady_clock::now();
    FramePipeline pipeline;
    const EncoderOutput* webOutput = web ? &files[1].output : nullptr;
    if (Problem problem = startFramePipeline(pipeline, renderer, range, files[0].output, webOutput))
        return reportProblem(problem);
    ScopeExit abandon([&] { abandonFramePipeline(pipeline); });
    CaptureResult result = captureFrames(pipeline, renderer, range);
    abandon.armed = false;
    const bool whole = result.end == CaptureEnd::FRAME_LIMIT && result.framesWritten == frames.count();
    const EncodersEnd encoders = finishFramePipeline(pipeline, result, whole);
    if (Problem failure = captureFailure(result, encoders)) return reportProblem(failure);
    const int interrupt = interruptSignal();
    if (!whole) {
        if (result.problem) sayNotice(result.problem.what);   // a child that stalled after the request
        sayNotice("interrupted; " + names + (web ? " are" : " is") + " not kept (" +
                  std::to_string(result.framesWritten) + " of " + std::to_string(frames.count()) +
                  " frames were written)");
        return interruptedBy(interrupt);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int k = 0; k < count; ++k) {
        SegmentFile& file = files[k];
        file.record.seconds = seconds;
        if (Problem problem = fileDigest(file.path, file.record.sha256))
            return reportProblem({"cannot read " + file.path + ": " + problem.what});
        if (Problem problem = writeRecord(dir, recordFileName(file.output.name), file.record))
            return reportProblem({"cannot write " + file.path + ".record: " + problem.what});
    }
    for (int k = 0; k < count; ++k)
        std::printf("%s: done, %d frames in %.1f s\n", files[k].path.c_str(), result.framesWritten, seconds);
    return interrupt != 0 ? interruptedBy(interrupt) : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    std::string dir = outDir.empty() ? "." : outDir;
    if (frames.first >= 0) {
        if (!words.empty()) return refuseArguments(USAGE, unknownArgument(words[0]));
    } else {
        // The older form: FIRST LAST DIR.
        if (words.size() != 3) return refuseArguments(USAGE, "give --frames FIRST-LAST, or FIRST LAST DIR");
        if (!outDir.empty()) return refuseArguments(USAGE, "give the folder as --out DIR or as DIR, not both");
        if (Problem problem = parseFrameRange((std::string(words[0]) + "-" + words[1]).c_str(), frames))
            return refuseArguments(USAGE, problem.what);
        dir = words[2];
    }
    if (dir.empty()) return refuseArguments(USAGE, "the folder's name is empty");
    if (web && !webSizeFits(size))
        return refuseArguments(USAGE, "the web stream needs a size of even numbers, not " + size.text());
    return endProgram(renderSegment(size, frames, dir));
}
