#include "segment_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "build_info.h"
#include "capture_run.h"
#include "encoder_identity.h"
#include "frame_clock.h"
#include "host_probes.h"
#include "interrupts.h"
#include "left_out_hosts.h"
#include "machine_reading.h"
#include "notices.h"
#include "renderer_fingerprint.h"
#include "segment_judge.h"
#include "segment_record.h"

namespace {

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

// The frames at a segment's seams as this process draws them; the Problem
// says why one could not be drawn.
struct Seams {
    DrawnSeams drawn;
    Problem problem;
};

// Draws the first frame of `frames` (or takes the digest the run made of
// it, `first`) and the frame after them.
Seams drawSeams(SceneRenderer& scene, const FrameRange& frames, const std::string& first = "")
{
    Seams seams;
    seams.drawn.first = first;
    if (first.empty()) {
        if ((seams.problem = renderFrame(scene, frameTime(frames.first).t))) return seams;
        seams.drawn.first = frameDigest(scene);
    }
    seams.drawn.next = NO_NEXT_FRAME;
    if (frames.last + 1 < CAPTURE_FRAME_COUNT) {
        if ((seams.problem = renderFrame(scene, frameTime(frames.last + 1).t))) return seams;
        seams.drawn.next = frameDigest(scene);
    }
    return seams;
}

// One file a segment run makes: the segment of a stream, and its record as
// this host would write it.
struct SegmentFile {
    EncoderOutput output;
    std::string path;
    SegmentRecord record;
    bool kept = false;   // it is there already, and good
};

// The files of `job` as this host, `here`, makes them with `threads`.
std::vector<SegmentFile> segmentFiles(const CaptureJob& job, const RendererRecord& here, int threads)
{
    std::vector<SegmentFile> files;
    for (const EncoderOutput& output : job.outputs) {
        SegmentFile file{output, output.folder + "/" + output.name, {}};
        SegmentRecord& record = file.record;
        record.size = output.size;
        record.frames = job.frames;
        record.host = here.host;
        record.program = here.program;
        record.renderer = here.renderer;
        record.fingerprint = here.fingerprint;
        record.shader = here.shader;
        record.times = frameTimesDigest(job.frames);
        record.encoder = here.encoder;
        record.encoderArguments = encoderArguments(output);
        record.encoderThreads = threads;
        files.push_back(file);
    }
    return files;
}

// Judges each file that is there (the judge, then its seams as this host
// draws them, drawn once for all) and says why one is not kept; the
// Problem says why the seams could not be drawn.
Problem judgeKept(std::vector<SegmentFile>& files, const RendererRecord& folderRenderer, SceneRenderer& scene)
{
    Seams seams;
    for (SegmentFile& file : files) {
        const SegmentFolder folder{file.output.folder, file.output.size, file.output.stream, true, folderRenderer};
        JudgedSegment segment = judgeSegment(folder, file.record.frames);
        if (segment.state == SegmentState::MISSING) continue;
        if (segment.state == SegmentState::DONE) {
            if (seams.drawn.first.empty()) seams = drawSeams(scene, file.record.frames);
            if (seams.problem) return seams.problem;
            segment = judgeSeamsHere(segment, seams.drawn);
        }
        file.kept = segment.state == SegmentState::DONE;
        if (!file.kept) sayNotice(verdictText(folder, segment) + ": rendering it again");
    }
    return {};
}

// Whether every file is kept, saying so; where only some are, they are
// rendered again with the others, and each record that stays is removed
// (a record stays beside only the segment it describes).
struct KeptFiles {
    bool all = false;
    Problem problem;
};
KeptFiles keepOrClear(const std::vector<SegmentFile>& files)
{
    bool all = true;
    for (const SegmentFile& file : files) all = all && file.kept;
    if (all) {
        for (const SegmentFile& file : files) std::printf("%s is complete already: kept\n", file.path.c_str());
        return {true, {}};
    }
    for (const SegmentFile& file : files)
        if (file.kept)
            sayNotice(file.path + " is complete already, but is rendered again with " +
                      files[&file == &files[0] ? 1 : 0].output.name);
    for (const SegmentFile& file : files) {
        const std::string record = file.path + ".record";
        if (unlink(record.c_str()) != 0 && errno != ENOENT)
            return {false, Problem{"cannot remove " + record + ": " + std::strerror(errno)}};
    }
    return {};
}

// The folder's renderer, fixed now by this host where it has none; the
// Problem of a host that makes otherwise names it (and it is noted as left
// out), with `unlike` set.
struct FolderStanding {
    RendererRecord folder;
    Problem problem;
    bool unlike = false;
};
FolderStanding standInFolder(const std::string& dir, const RendererRecord& here)
{
    const FolderRenderer fixed = fixFolderRenderer(dir, here);
    if (fixed.problem) return {{}, fixed.problem, false};
    const std::string path = dir + "/" + rendererFileName(here.size);
    if (fixed.fixed) std::printf("%s: the folder's renderer, fixed by this host, %s\n", path.c_str(), here.host.c_str());
    const RendererDifference difference = hostDifference(fixed.renderer, here);
    noteHost(dir, here, difference);
    if (!difference) return {fixed.renderer, {}, false};
    return {fixed.renderer,
            Problem{"host " + here.host + " makes otherwise than the folder's renderer (" + path + ", fixed by " +
                    fixed.renderer.host + "): " + differenceText(difference) + "; it renders no segment there"},
            true};
}

// "segment_...mp4" or "segment_...mp4 and segment_..._web.mp4"
std::string namesOf(const std::vector<SegmentFile>& files)
{
    return files.size() > 1 ? files[0].output.name + " and " + files[1].output.name : files[0].output.name;
}

// Renders the job's frames into its files and writes their records, the
// seams drawn while the encoders finish. Returns the exit status.
int renderFiles(FrameRenderer& renderer, CaptureJob& job, std::vector<SegmentFile>& files, const PlanNeeds& needs)
{
    // A segment is whole or nothing: an interrupt ends it after the frame
    // being written and keeps nothing; one that comes later ends it at once.
    setInterruptMode(InterruptMode::END_AFTER_STEP);
    setSuddenEndNotice(nullptr, "mirasynth: interrupted again: stopped at once, the segment is not kept\n");
    Seams seams;
    job.whileFinishing = [&](const std::string& first) { seams = drawSeams(renderer.scene, job.frames, first); };
    std::printf("%s%s: frames %d to %d at %s, %s\n", files[0].path.c_str(),
                files.size() > 1 ? (" and " + files[1].output.name).c_str() : "", job.frames.first, job.frames.last,
                job.outputs[0].size.text().c_str(), planText(renderer.plan, needs).c_str());
    const auto start = std::chrono::steady_clock::now();
    const CaptureRunEnd end = runCapture(renderer, job);
    if (end.failure) return reportProblem(end.failure);
    if (seams.problem) return reportProblem(seams.problem);
    const int interrupt = interruptSignal();
    if (!end.whole) {
        if (end.child) sayNotice(end.child.what);   // a child that stalled after the request
        sayNotice("interrupted; " + namesOf(files) + (files.size() > 1 ? " are" : " is") + " not kept (" +
                  std::to_string(end.framesWritten) + " of " + std::to_string(job.frames.count()) +
                  " frames were written)");
        return interruptedBy(interrupt);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (SegmentFile& file : files) {
        file.record.seconds = seconds;
        file.record.firstFrame = seams.drawn.first;
        file.record.nextFrame = seams.drawn.next;
        if (Problem problem = fileDigest(file.path, file.record.sha256))
            return reportProblem({"cannot read " + file.path + ": " + problem.what});
        if (Problem problem = writeRecord(file.output.folder, recordFileName(file.output.name), file.record))
            return reportProblem({"cannot write " + file.path + ".record: " + problem.what});
    }
    for (const SegmentFile& file : files)
        std::printf("%s: done, %d frames in %.1f s\n", file.path.c_str(), end.framesWritten, seconds);
    return interrupt != 0 ? interruptedBy(interrupt) : EXIT_DONE;
}

}  // namespace

HostRenderer rendererHere(SceneRenderer& scene)
{
    HostRenderer here;
    RendererRecord& record = here.record;
    record.size = scene.size;
    if ((here.problem = fingerprintHere(scene, record.fingerprint))) return here;
    record.shader = sceneShaderDigest();
    if (Problem why = encoderVersionsHere(record.encoder)) {
        here.problem = Problem{"cannot ask the encoder: " + why.what};
        return here;
    }
    const CaptureJob both = captureJob(wholeCapture(), {scene.size, ".", true, true});
    record.encoderArguments = encoderArguments(both.outputs[0]);
    record.webEncoderArguments = encoderArguments(both.outputs[1]);
    record.renderer = rendererNames();
    record.host = hostName();
    record.program = std::string("mirasynth-segment ") + programVersion() + " (commit " + buildCommit() + ")";
    return here;
}

int runSegment(const SegmentRequest& request)
{
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, request.needs)) return reportProblem(problem);
    const HostRenderer here = rendererHere(renderer.scene);
    if (here.problem) return reportProblem(here.problem);
    const FolderStanding standing = standInFolder(request.dir, here.record);
    if (standing.problem) return reportProblem(standing.problem, standing.unlike ? EXIT_UNLIKE_HOST : EXIT_FAILED);

    CaptureJob job = captureJob(request.frames, {request.size, request.dir, request.web, true});
    job.showFrames = false;
    job.showStatus = true;
    job.keepWhatEndsEarly = false;
    job.digestFirstFrame = true;
    std::vector<SegmentFile> files = segmentFiles(job, here.record, renderer.plan.encoderThreads);
    // Each file is kept by the judge and by its seams as this host draws
    // them; both are made again when either is not kept, from the same
    // frames.
    if (Problem problem = judgeKept(files, standing.folder, renderer.scene)) return reportProblem(problem);
    const KeptFiles kept = keepOrClear(files);
    if (kept.problem) return reportProblem(kept.problem);
    if (kept.all) return EXIT_DONE;
    return renderFiles(renderer, job, files, request.needs);
}

int checkSegmentHost(const PlanNeeds& probe, PlanNeeds segment, const std::string& dir, bool fixRenderer, int slots)
{
    const FrameSize& size = probe.size;
    FrameRenderer renderer;
    if (Problem problem = openFrameRenderer(renderer, probe)) return reportProblem(problem);
    const HostRenderer here = rendererHere(renderer.scene);
    if (here.problem) return reportProblem(here.problem);
    const FolderRenderer folder = fixRenderer ? fixFolderRenderer(dir, here.record) : readFolderRenderer(dir, size);
    if (folder.problem) return reportProblem(folder.problem);
    const RendererDifference difference = folder.found ? hostDifference(folder.renderer, here.record)
                                                       : RendererDifference{};
    // The segments at a time that fit here, each with its share, on the
    // machine as the renderer's plan read it.
    segment.softwareRenderer = isSoftwareRenderer(renderer.name.c_str());
    const MachineReading& machine = renderer.plan.machine;
    const HostPlan host = planHost(machine, segment, slots);
    const HostPlan fitting = slots > 0 ? planHost(machine, segment) : host;
    const RendererRecord& record = here.record;
    std::printf("host: %s\nprogram: %s\ncores: %d\ncores from: %s\nmemory: %s\nmemory from: %s\nslots: %d\n"
                "slots fit: %s\nslots that fit: %d\nsegment workers: %d\nsegment threads: %d\nsegment needs: %llu MiB\n"
                "renderer: %s\nfingerprint: %s\nkind: %s\nfolder: %s\n",
                record.host.c_str(), record.program.c_str(), machine.cores, machine.coresFrom.c_str(),
                memoryText(machine.memory).c_str(), machine.memoryFrom.c_str(), host.slots, host.fits ? "yes" : "no",
                fitting.fits ? fitting.slots : 0, host.segment.workers, host.segment.encoderThreads,
                (unsigned long long)(host.segment.needed >> 20), record.renderer.c_str(), record.fingerprint.c_str(),
                rendererKind(record).c_str(), !folder.found ? "unfixed" : difference ? "unlike" : "like");
    if (difference) std::printf("why: %s\n", differenceText(difference).c_str());
    if (folder.fixed) std::printf("fixed: %s/%s\n", dir.c_str(), rendererFileName(size).c_str());
    if (folder.found) noteHost(dir, record, difference);
    return difference ? EXIT_UNLIKE_HOST : EXIT_DONE;
}
