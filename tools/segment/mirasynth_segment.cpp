// mirasynth-segment [--size WxH] [--web] FIRST LAST DIR: renders frames
// FIRST to LAST of the capture into one segment that mirasynth-join joins to
// the others, and with --web into a web segment too; on a host that makes
// otherwise than the folder's renderer, refuses. --check says how this host
// stands against the folder's renderer, for a farm's check of its hosts.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "build_info.h"
#include "capture_run.h"
#include "encoder_identity.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "program_start.h"
#include "stall_watch.h"
#include "render_workers.h"
#include "host_probes.h"
#include "renderer_fingerprint.h"
#include "scene_shader.h"
#include "scope_exit.h"
#include "farm_hosts.h"
#include "folder_renderer.h"
#include "left_out_hosts.h"
#include "record_text.h"
#include "segment_judge.h"
#include "segment_record.h"
#include "segments.h"
#include "web_coding.h"

namespace {

Problem readSlotsValue(const char* text, void* into)
{
    return parseWholeNumber(text, 1, MAX_RENDER_WORKERS * 4, *static_cast<int*>(into));
}

FrameSize size;
FrameRange frames = {-1, -1};   // first -1: not given
std::string outDir, farmHosts;
bool web = false, check = false, fixRenderer = false;
int encoderThreads = 0, slots = 0;
const ProgramOption OPTIONS[] = {
    framesOption(&frames),
    outOption(&outDir, "  --out DIR    the folder the segment goes to (default: the current folder); DIR\n"
                       "               alone says the same\n"),
    sizeOption(&size),
    {"--web", nullptr, nullptr, &web,
     "  --web        also the web segment DIR/segment_WxH_FIRST_LAST_web.mp4 with\n"
     "               its own record: the same frames' bytes encoded a second\n"
     "               time, by a second ffmpeg, as mirasynth-capture --web\n"
     "               encodes its web stream (stitchable, for mirasynth-join\n"
     "               --web); both numbers of the size must be even\n"},
    {"--check", nullptr, nullptr, &check,
     "  --check      render nothing: say how this host stands against the\n"
     "               folder's renderer at the size, a \"name: value\" line each:\n"
     "               host, program, cores (and cores from: where the figure\n"
     "               comes from), memory and memory from (what it may use),\n"
     "               slots (segments at a time: --slots, else the most that fit\n"
     "               at the size, with --web both streams), slots fit (yes or\n"
     "               no), slots that fit (0: not even one), segment workers,\n"
     "               segment threads and segment needs (the plan of each, and\n"
     "               the memory it needs with its margin, in MiB), renderer,\n"
     "               fingerprint, kind (the SHA-256 of all that decides its\n"
     "               bytes: hosts of one kind make the same), folder (like,\n"
     "               unlike or unfixed: the folder has no renderer yet) and for\n"
     "               unlike, why; and note this host in DIR/left_out_WxH/ when\n"
     "               it is unlike, or take its note away when it is like (exit\n"
     "               status 0, or 3 unlike)\n"},
    {"--fix-renderer", nullptr, nullptr, &fixRenderer,
     "  --fix-renderer  as --check, but first fix this host's renderer as the\n"
     "               folder's when the folder has none\n"},
    {"--slots", "a number of segments", readSlotsValue, &slots,
     "  --slots N    with --check: N segments at a time on this host, each with\n"
     "               its share of the cores and the memory (default: the most\n"
     "               that fit, up to one per core); says whether they fit\n"},
    encoderThreadsOption(&encoderThreads),
    {"--farm-hosts", "a file", readTextValue, &farmHosts,
     "  --farm-hosts FILE  render with the plan the farm chose for this host:\n"
     "               the line of FILE (\"SLOTS WORKERS THREADS LOGIN\") whose\n"
     "               LOGIN is GNU parallel's PARALLEL_SSHLOGIN\n"},
};

// What a segment of `frames` draws and encodes, for its plan.
PlanNeeds segmentNeeds(const FrameRange& frames, int workerSetting)
{
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    needs.frames = frames.count();
    needs.workerSetting = workerSetting;
    needs.threadSetting = encoderThreads;
    return needs;
}

const ProgramUsage USAGE = {
    "mirasynth-segment",
    "usage: mirasynth-segment [--size WxH] [--web] --frames FIRST-LAST [--out DIR]\n"
    "       mirasynth-segment [--size WxH] [--web] --frames FIRST-LAST DIR\n"
    "       mirasynth-segment [--size WxH] [--web] FIRST LAST DIR\n"
    "       mirasynth-segment [--size WxH] --check|--fix-renderer [--out DIR | DIR]\n"
    "Renders frames FIRST to LAST (0 to 7292) of the capture, with their own\n"
    "times in it, as mirasynth-capture renders and encodes them, into\n"
    "DIR/segment_WxH_FIRST_LAST.mp4 (the numbers with four digits), a segment\n"
    "that mirasynth-join joins to the others by stream copy. The segment is\n"
    "written under a temporary name and appears only when complete, with its\n"
    "record beside it (DIR/segment_WxH_FIRST_LAST.mp4.record: its frames, the\n"
    "host that made it, a fingerprint of how the host's renderer draws the\n"
    "scene, the shader, the encoder's version and arguments, the SHA-256 of its\n"
    "first frame's bytes and of the frame after its range, which it draws too\n"
    "but does not encode, and the SHA-256 of the file).\n"
    "A capture's segments come from one renderer, the folder's: hosts with\n"
    "other processors, Mesa or LLVM may draw the scene otherwise. The first\n"
    "segment made in DIR fixes its own renderer as the folder's, in\n"
    "DIR/renderer_WxH.txt, before it renders; remove that file to fix it\n"
    "again. On a host that makes otherwise (another fingerprint, shader,\n"
    "encoder or arguments), it refuses before it renders, in one line naming\n"
    "the host, its fingerprint and the folder's, notes the host in\n"
    "DIR/left_out_WxH/ and exits with status 3.\n"
    "A segment that is there already is kept only when it is complete, its\n"
    "record is of its frames, its bytes are those its record names, it was made\n"
    "as the folder's renderer makes segments, and this host draws its first\n"
    "frame and the frame after it as its record says; otherwise one line says\n"
    "why, and it is rendered again. So running the same command again after a\n"
    "crash goes on where it stopped. With --web each of the two files is kept\n"
    "by its own record; when either is missing or not kept, both are rendered\n"
    "again, from the same frames. mirasynth-plan says which ranges make\n"
    "segments of equal cost.\n",
    OPTIONS,
    "Environment:\n"
    "  MIRASYNTH_RENDER_WORKERS  how many processes render frames side by side,\n"
    "                            as for mirasynth-capture\n"
    "  MIRASYNTH_STALL_SECONDS   how long a render worker or the encoder may\n"
    "                            make no progress, as for mirasynth-capture\n"
    "  MIRASYNTH_HOST            the name this host goes by in records and notes\n"
    "                            (default: its host name)\n"
    "Files:\n"
    "  DIR/segment_WxH_FIRST_LAST.mp4 and DIR/segment_WxH_FIRST_LAST.mp4.record\n"
    "               the segment and its record, each written under a temporary\n"
    "               name .NAME.XXXXXX and renamed when complete\n"
    "  DIR/segment_WxH_FIRST_LAST_web.mp4 and its .record\n"
    "               with --web, the web segment and its record, alike\n"
    "  DIR/renderer_WxH.txt\n"
    "               the folder's renderer, fixed by the first segment made\n"
    "  DIR/left_out_WxH/HOST\n"
    "               the note of a host that makes otherwise\n"
    "  $XDG_CACHE_HOME/mirasynth/ (default ~/.cache/mirasynth/)\n"
    "               the renderer's fingerprint and the encoder's versions as\n"
    "               this host found them, each kept with all it depends on (the\n"
    "               program, the libraries loaded, the GL renderer, the\n"
    "               processor, the GL stack's settings, the size), so that the\n"
    "               next segment asks again only when one of those changed;\n"
    "               removing it is always safe\n"
    "Exit status: 0 written or complete already (with --check: this host makes\n"
    "like the folder's renderer, or the folder has none yet), 1 failure (said\n"
    "on standard error), 2 wrong arguments, 3 this host makes otherwise than\n"
    "the folder's renderer: it rendered nothing; interrupted, it keeps no\n"
    "segment and ends by the signal (Ctrl-C again, a second or more later,\n"
    "stops at once).\n",
    nullptr,
    [] { return graphicsVersions() + encoderVersionLines() + planVersionLine(segmentNeeds(wholeCapture(), 0)); },
};

// How this host encodes a segment of `frames` of `stream` into `dir`.
EncoderOutput segmentOutput(const FrameSize& size, const FrameRange& frames, VideoStream stream,
                            const std::string& dir)
{
    EncoderOutput output;
    output.size = size;
    output.stream = stream;
    output.folder = dir;
    output.name = segmentFileName(size, frames, stream);
    output.joinable = true;
    output.quiet = true;
    return output;
}

// What this host makes with `scene`, as the folder's renderer would say it.
Problem rendererHere(SceneRenderer& scene, RendererRecord& here)
{
    const FrameSize& size = scene.size;
    here.size = size;
    if (Problem problem = fingerprintHere(scene, here.fingerprint)) return problem;
    here.shader = sceneShaderDigest();
    if (Problem why = encoderVersionsHere(here.encoder)) return Problem{"cannot ask the encoder: " + why.what};
    here.encoderArguments = encoderArguments(segmentOutput(size, wholeCapture(), VideoStream::CAPTURE, "."));
    here.webEncoderArguments = encoderArguments(segmentOutput(size, wholeCapture(), VideoStream::WEB, "."));
    here.renderer = rendererNames();
    here.host = hostName();
    here.program = std::string("mirasynth-segment ") + programVersion() + " (commit " + buildCommit() + ")";
    return {};
}

// "the renderer's fingerprint is 1a2b3c4d5e6f, the folder's 6f5e4d3c2b1a"
std::string differenceText(const RendererDifference& difference)
{
    return difference.what + " is " + difference.ours + ", the folder's " + difference.theirs;
}

// Notes this host as left out of the folder, or takes its note away; a
// failure to is said, and is no failure of the program.
void noteHost(const std::string& dir, const RendererRecord& here, const RendererDifference& difference)
{
    const Problem problem = difference ? noteLeftOutHost(dir, here.size, {here.host, differenceText(difference),
                                                                           rendererKind(here)})
                                       : forgetLeftOutHost(dir, here.size, here.host);
    if (problem) sayNotice(problem.what);
}

// The digests of the frames at a segment's seams as this process draws
// them: its first frame, and the frame after its range (NO_NEXT_FRAME after
// the capture's last frame); the Problem says why one could not be drawn.
struct SeamFrames {
    std::string first;
    std::string next;
    Problem problem;
};

// Draws frame `frame` (or takes the digest the run made of it, `first`) and
// the frame after `frames`.
SeamFrames drawSeamFrames(SceneRenderer& scene, const FrameRange& frames, const std::string& first = "")
{
    SeamFrames seams;
    seams.first = first;
    if (seams.first.empty()) {
        if ((seams.problem = renderFrame(scene, frameTimeOf(frames.first)))) return seams;
        seams.first = frameDigest(scene);
    }
    seams.next = NO_NEXT_FRAME;
    if (frames.last + 1 < CAPTURE_FRAME_COUNT) {
        if ((seams.problem = renderFrame(scene, frameTimeOf(frames.last + 1)))) return seams;
        seams.next = frameDigest(scene);
    }
    return seams;
}

// One file a segment run makes: the segment of a stream, and its record as
// this host would write it.
struct SegmentFile {
    EncoderOutput output;
    std::string path;
    SegmentRecord record;
};

int checkHost(const FrameSize& size, const std::string& dir)
{
    FrameRenderer renderer;
    PlanNeeds probe = segmentNeeds({0, 0}, 1);
    probe.threadSetting = 1;
    if (Problem problem = openFrameRenderer(renderer, probe)) return reportProblem(problem);
    RendererRecord here, folder;
    if (Problem problem = rendererHere(renderer.scene, here)) return reportProblem(problem);
    bool found = false, fixed = false;
    if (fixRenderer) {
        if (Problem problem = fixFolderRenderer(dir, here, folder, fixed)) return reportProblem(problem);
        found = true;
    } else if (Problem problem = readFolderRenderer(dir, size, folder, found)) {
        return reportProblem(problem);
    }
    const RendererDifference difference = found ? hostDifference(folder, here) : RendererDifference{};
    // The segments at a time that fit here, each with its share.
    PlanNeeds segment = segmentNeeds(wholeCapture(), 0);
    segment.softwareRenderer = isSoftwareRenderer(renderer.name.c_str());
    const MachineReading machine = readMachine();
    const HostPlan host = planHost(machine, segment, slots);
    const HostPlan fitting = slots > 0 ? planHost(machine, segment) : host;
    std::printf("host: %s\nprogram: %s\ncores: %d\ncores from: %s\nmemory: %s\nmemory from: %s\nslots: %d\n"
                "slots fit: %s\nslots that fit: %d\nsegment workers: %d\nsegment threads: %d\nsegment needs: %llu MiB\n"
                "renderer: %s\nfingerprint: %s\nkind: %s\nfolder: %s\n",
                here.host.c_str(), here.program.c_str(), machine.cores, machine.coresFrom.c_str(),
                memoryText(machine.memory).c_str(), machine.memoryFrom.c_str(), host.slots, host.fits ? "yes" : "no",
                fitting.fits ? fitting.slots : 0, host.segment.workers, host.segment.encoderThreads,
                (unsigned long long)(host.segment.needed >> 20), here.renderer.c_str(), here.fingerprint.c_str(),
                rendererKind(here).c_str(), !found ? "unfixed" : difference ? "unlike" : "like");
    if (difference) std::printf("why: %s\n", differenceText(difference).c_str());
    if (fixed) std::printf("fixed: %s/%s\n", dir.c_str(), rendererFileName(size).c_str());
    if (found) noteHost(dir, here, difference);
    return difference ? EXIT_UNLIKE_HOST : EXIT_DONE;
}

int renderSegment(const FrameSize& size, const FrameRange& frames, const std::string& dir)
{
    int workerSetting = 0;
    if (Problem problem = readRenderWorkerSetting(workerSetting)) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    PlanNeeds needs = segmentNeeds(frames, workerSetting);
    if (!farmHosts.empty()) {
        // The plan the farm chose for this host, as its segments' threads
        // must be the same whatever the memory the others take meanwhile.
        FarmHost host;
        if (Problem problem = farmHostHere(farmHosts, host)) return reportProblem(problem);
        needs.workerSetting = host.workers;
        needs.threadSetting = host.threads;
    }
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, needs)) return reportProblem(problem);

    // The folder's renderer, fixed now by this host where it has none; a
    // host that makes otherwise takes no segment.
    RendererRecord here, folderRenderer;
    if (Problem problem = rendererHere(renderer.scene, here)) return reportProblem(problem);
    bool fixed = false;
    if (Problem problem = fixFolderRenderer(dir, here, folderRenderer, fixed)) return reportProblem(problem);
    const std::string rendererPath = dir + "/" + rendererFileName(size);
    if (fixed) std::printf("%s: the folder's renderer, fixed by this host, %s\n", rendererPath.c_str(), here.host.c_str());
    const RendererDifference difference = hostDifference(folderRenderer, here);
    noteHost(dir, here, difference);
    if (difference)
        return reportProblem({"host " + here.host + " makes otherwise than the folder's renderer (" + rendererPath +
                                  ", fixed by " + folderRenderer.host + "): " + differenceText(difference) +
                                  "; it renders no segment there"},
                             EXIT_UNLIKE_HOST);

    // The capture's segment, then with --web the web segment.
    SegmentFile files[2];
    const int count = web ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        SegmentFile& file = files[k];
        file.output = segmentOutput(size, frames, k == 0 ? VideoStream::CAPTURE : VideoStream::WEB, dir);
        file.path = dir + "/" + file.output.name;
        SegmentRecord& record = file.record;
        record.size = size;
        record.frames = frames;
        record.host = here.host;
        record.program = here.program;
        record.renderer = here.renderer;
        record.fingerprint = here.fingerprint;
        record.shader = here.shader;
        record.times = frameTimesDigest(frames);
        record.encoder = here.encoder;
        record.encoderArguments = encoderArguments(file.output);
        record.encoderThreads = renderer.plan.encoderThreads;
    }
    const std::string& path = files[0].path;
    const std::string names = files[0].output.name + (web ? " and " + files[1].output.name : std::string());

    // Each file is kept by the judge and by its seams as this host draws
    // them; both are made again when either is not kept, from the same
    // frames.
    bool kept[2] = {};
    SeamFrames drawn;
    for (int k = 0; k < count; ++k) {
        SegmentFolder folder;
        folder.dir = dir;
        folder.size = size;
        folder.stream = files[k].output.stream;
        folder.hasRenderer = true;
        folder.renderer = folderRenderer;
        JudgedSegment segment = judgeSegment(folder, frames);
        if (segment.state == SegmentState::MISSING) continue;
        if (segment.state == SegmentState::DONE) {
            if (drawn.first.empty()) drawn = drawSeamFrames(renderer.scene, frames);
            if (drawn.problem) return reportProblem(drawn.problem);
            const bool firstAlike = drawn.first == segment.record.firstFrame;
            if (!firstAlike || drawn.next != segment.record.nextFrame) {
                segment.state = SegmentState::SEAM;
                segment.why = firstAlike ? "frame " + std::to_string(frames.last + 1) +
                                               ", the one after it, is not as this host draws it"
                                         : "its first frame is not as this host draws it";
            }
        }
        kept[k] = segment.state == SegmentState::DONE;
        if (!kept[k]) sayNotice(verdictText(folder, segment) + ": rendering it again");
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
    CaptureJob job;
    job.range.first = frames.first;
    job.range.count = frames.count();
    job.range.showFrames = false;
    job.range.showStatus = true;
    job.keepWhatEndsEarly = false;
    job.digestFirstFrame = true;
    for (int k = 0; k < count; ++k) job.outputs.push_back(files[k].output);
    // The frames at the seams, drawn by this process while the encoders
    // finish: the first one where the render workers drew it, and the one
    // after the range, which is not encoded.
    SeamFrames seams;
    job.whileFinishing = [&](const CaptureResult& drawn) {
        seams = drawSeamFrames(renderer.scene, frames, drawn.firstFrameDigest);
    };
    std::printf("%s%s: frames %d to %d at %s, %s\n", path.c_str(),
                web ? (" and " + files[1].output.name).c_str() : "", frames.first, frames.last, size.text().c_str(),
                planText(renderer.plan, needs).c_str());
    const auto start = std::chrono::steady_clock::now();
    const CaptureOutcome outcome = runCapture(renderer, job);
    const CaptureResult& result = outcome.frames;
    if (outcome.failure) return reportProblem(outcome.failure);
    if (seams.problem) return reportProblem(seams.problem);
    const int interrupt = interruptSignal();
    if (!outcome.whole) {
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
        file.record.firstFrame = seams.first;
        file.record.nextFrame = seams.next;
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
    // The host's name goes on a line of each record: refused before any
    // rendering where a record could not hold it.
    for (unsigned char c : hostName())
        if (c < 0x20 || c == 0x7f)
            return refuseArguments(USAGE, "the host's name (MIRASYNTH_HOST) holds a control character: " +
                                              shownText(hostName()));
    std::string dir;
    if (check || fixRenderer) {
        if (frames.first >= 0) return refuseArguments(USAGE, "--check renders nothing: give no --frames");
        if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
        return endProgram(checkHost(size, dir));
    }
    if (slots > 0) return refuseArguments(USAGE, "--slots goes with --check");
    if (frames.first >= 0) {
        if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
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
