// mirasynth-segment [--size WxH] [--web] FIRST LAST DIR: renders frames
// FIRST to LAST of the capture into one segment that mirasynth-join joins to
// the others, and with --web into a web segment too; on a host that makes
// otherwise than the folder's renderer, refuses. --check says how this host
// stands against the folder's renderer, for a farm's check of its hosts.
#include <string>
#include <vector>

#include "encoder_identity.h"
#include "farm_hosts.h"
#include "folder_renderer.h"
#include "frame_renderer.h"
#include "interrupts.h"
#include "left_out_hosts.h"
#include "program_start.h"
#include "record_text.h"
#include "render_workers.h"
#include "renderer_fingerprint.h"
#include "segment_run.h"
#include "segments.h"
#include "stall_watch.h"
#include "web_coding.h"

namespace {

// Reads the command line of a segment job, then either renders one range of frames or reports how
// this host compares with the folder's renderer. The option table writes into variables shared by
// the code below, so main calls beginProgram before it tests them. main settles the mode, the
// range and the folder, and refuses combinations that make no sense before any work starts.
// segmentNeeds turns the shared settings into a plan's needs for both modes. Rendering then goes
// through renderSegment to runSegment, the comparison through checkSegmentHost, and both hand
// their status to endProgram.
Problem readSlotsValue(const char* text, void* into)
{
    // The target must be an int, since the cast cannot check it. The lower limit of 1 keeps 0 free
    // to mean that --slots was not given.
    return parseWholeNumber(text, 1, MAX_RENDER_WORKERS * 4, *static_cast<int*>(into));
}

FrameSize size;
// main tells the two ways of naming a range apart by the sign of first; the form with three plain
// words then fills this same variable.
FrameRange frames = {-1, -1};   // first -1: not given
// Empty means not given for both: an empty outDir lets main accept DIR as a word, and an empty
// farmHosts leaves the plan to this host's own settings.
std::string outDir, farmHosts;
bool web = false, check = false, fixRenderer = false;
int encoderThreads = 0, slots = 0;
// Each row pairs a reader with the variable it fills through a void pointer, so the two types must
// agree: readSlotsValue needs an int, readTextValue a std::string. The plain switches have neither
// a value name nor a reader and point to a bool instead.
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
    // Size, web and encoderThreads come from the shared option variables as they stand at the
    // call, so a call made before the options are read would plan for the defaults.
    PlanNeeds needs;
    needs.size = size;
    needs.streams = web ? 2 : 1;
    // The parameter hides the file's own frames, so the caller decides what is planned: the
    // requested range, the whole capture, or {0, 0}, which is the single frame 0.
    needs.frames = frames.count();
    needs.workerSetting = workerSetting;
    needs.threadSetting = encoderThreads;
    return needs;
}

// The last member is a function, so the version text is made only when asked for, and its plan
// line uses the size, web and encoderThreads of that moment. It plans for the whole capture
// because no range need be known by then.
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

// Renders the segment with the plan of the settings, and of the farm's plan
// of this host where it names one.
int renderSegment(const FrameRange& frames, const std::string& dir)
{
    int workerSetting = 0;
    // The environment's settings are checked even when a farm plan will replace the worker count,
    // so a malformed value is reported as a wrong argument either way. A problem with the farm
    // file further down is reported without that status.
    if (Problem problem = readRenderWorkerSetting(workerSetting)) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    if (Problem problem = readStallSetting()) return reportProblem(problem, EXIT_WRONG_ARGUMENTS);
    // The members are filled by position, so this list must follow the order in which
    // SegmentRequest declares them.
    SegmentRequest request{size, frames, dir, web, segmentNeeds(frames, workerSetting)};
    // Only the workers and threads are replaced; the size, the streams and the frame count stay
    // those of this request. For a line "2 3 4 LOGIN" the segment gets 3 workers and 4 threads,
    // and the 2 slots play no part here.
    if (!farmHosts.empty()) {
        // The plan the farm chose for this host, as its segments' threads
        // must be the same whatever the memory the others take meanwhile.
        FarmHost host;
        // A farm file that cannot be used for this host ends the run rather than falling back to
        // the host's own settings, which could give another thread count.
        if (Problem problem = farmHostHere(farmHosts, host)) return reportProblem(problem);
        request.needs.workerSetting = host.workers;
        request.needs.threadSetting = host.threads;
    }
    return runSegment(request);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> words;
    // A status of 0 or more means the program is finished and ends with it; a negative one means
    // go on. choosePlace below follows the same convention. What the options did not take is left
    // in words.
    if (const int status = beginProgram(USAGE, argc, argv, words); status >= 0) return status;
    // The host's name goes on a line of each record: refused before any
    // rendering where a record could not hold it.
    for (unsigned char c : hostName())
        if (c < 0x20 || c == 0x7f)
            return refuseArguments(USAGE, "the host's name (MIRASYNTH_HOST) holds a control character: " +
                                              shownText(hostName()));
    std::string dir;
    // Either switch leads here, and fixRenderer is passed on to tell them apart, so giving both
    // acts as --fix-renderer. This branch always returns, so the code after it deals with
    // rendering only.
    if (check || fixRenderer) {
        if (frames.first >= 0) return refuseArguments(USAGE, "--check renders nothing: give no --frames");
        if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
        // One frame drawn here, with one encoder thread: enough to ask.
        PlanNeeds probe = segmentNeeds({0, 0}, 1);
        // segmentNeeds copied encoderThreads into the probe, so it has to be overwritten here: a
        // thread count the user gave belongs to the plan of real segments, not to this one-frame
        // question.
        probe.threadSetting = 1;
        // The two needs answer different questions: the probe is for what is drawn here and now,
        // the other for a plan sized by the whole capture. A slots of 0 asks for the most that
        // fit.
        return endProgram(checkSegmentHost(probe, segmentNeeds(wholeCapture(), 0), dir, fixRenderer, slots));
    }
    // Reached only without --check or --fix-renderer, where a number of slots would otherwise be
    // dropped without a word.
    if (slots > 0) return refuseArguments(USAGE, "--slots goes with --check");
    if (frames.first >= 0) {
        if (const int status = choosePlace(USAGE, words, outDir, nullptr, "as DIR", dir); status >= 0) return status;
    } else {
        // The older form: FIRST LAST DIR.
        if (words.size() != 3) return refuseArguments(USAGE, "give --frames FIRST-LAST, or FIRST LAST DIR");
        if (!outDir.empty()) return refuseArguments(USAGE, "give the folder as --out DIR or as DIR, not both");
        // The two words are joined so that both forms go through one parser and obey the same
        // limits: "120" and "239" become "120-239".
        if (Problem problem = parseFrameRange((std::string(words[0]) + "-" + words[1]).c_str(), frames))
            return refuseArguments(USAGE, problem.what);
        dir = words[2];
    }
    // The three-word form copies its last word unchecked, so an empty argument in that place gets
    // as far as this test.
    if (dir.empty()) return refuseArguments(USAGE, "the folder's name is empty");
    // Tested before rendering starts, so a size the web stream cannot take costs no frames. With
    // --web, 1281x720 is refused for its odd width; without it, this test lets the size pass.
    if (web && !webSizeFits(size))
        return refuseArguments(USAGE, "the web stream needs a size of even numbers, not " + size.text());
    return endProgram(renderSegment(frames, dir));
}
