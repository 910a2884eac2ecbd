// mirasynth-still [--out DIR] VZ...: renders the frames whose time V.z is
// VZ milliseconds through the capture's context, program and tile loop, and
// writes each as DIR/frame_VZ.png.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame_clock.h"
#include "frame_png.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "interrupts.h"
#include "program_start.h"
#include "renderer_fingerprint.h"
#include "scope_exit.h"
#include "temporary_files.h"

namespace {

// Draws the capture's picture at each time given on the command line and saves it as a PNG. main
// checks every time before it opens the renderer, so a mistyped one stops the run before anything
// is drawn. One renderer then serves all times: renderFrame leaves the pixels in it, and
// savePicture must write them out before the next frame is drawn. A failure ends the run but
// leaves the pictures already finished.
std::string outDir = ".";
FrameSize size;
const ProgramOption OPTIONS[] = {
    {"--out", "a folder", readTextValue, &outDir,
     "  --out DIR    the folder the pictures go to (default: the current folder)\n"},
    sizeOption(&size),
};

// The limit 121533 is typed into this text, while main checks against lastFrameTime(), so a change
// of the capture's length has to be made here too.
const ProgramUsage USAGE = {
    "mirasynth-still",
    "usage: mirasynth-still [--size WxH] [--out DIR] VZ...\n"
    "Renders the picture at each time VZ (whole milliseconds of the\n"
    "presentation, 0 to 121533) through the capture's graphics context, scene\n"
    "shader and tile loop, and writes it as DIR/frame_VZ.png (1920x1080 RGB, or\n"
    "the size asked for).\n"
    "Example: mirasynth-still --out /tmp 30000 50000 70000\n",
    OPTIONS,
    "Files:\n"
    "  DIR/frame_VZ.png  a picture for each time, written as .NAME.XXXXXX and\n"
    "               renamed when complete\n"
    "Exit status: 0 written, 1 failure (said on standard error), 2 wrong arguments.\n",
    nullptr,
    [] { return graphicsVersions(); },
};

// Writes the frame `renderer` just rendered as the picture `name` in `folder`.
Problem savePicture(const SceneRenderer& renderer, const std::string& folder, const std::string& name)
{
    Temporary picture;
    Problem problem = createTemporary(picture, folder, name, TemporaryKind::FILE,
                                      "an unfinished picture of a still that was killed");
    if (problem) return problem;
    // Set only once the temporary exists. It runs on every return from here on, also after a
    // successful commit, so discardTemporary has to accept a picture already committed.
    ScopeExit discard([&] { discardTemporary(picture); });
    // fclose closes the descriptor it was given, so the stream gets a duplicate and picture.fd
    // stays open for commitTemporary or discardTemporary.
    const int fd = dup(picture.fd);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        return Problem{std::strerror(errno)};
    }
    problem = writeFramePng(file, renderer.frame.data(), renderer.size);
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up first here. The
    // file is closed even after a failed write, whose problem is then kept as the earlier cause.
    if (std::fclose(file) != 0 && !problem) problem.what = std::strerror(errno);
    if (!problem) problem = commitTemporary(picture);
    return problem;
}

// The time of the capture's last frame (121533 ms), the latest a still shows.
int lastFrameTime()
{
    // Frames count from 0, so the last is one below the count. For frame 7292 at 60 a second, 7292
    // * 1000 / 60 is 121533.3, in line with the 121533 ms above.
    return frameTime(CAPTURE_FRAME_COUNT - 1).t;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    if (const int status = beginProgram(USAGE, argc, argv, operands); status >= 0) return status;
    std::vector<int> times;
    for (const char* operand : operands) {
        int t = 0;
        // A frame time is a whole number of milliseconds within the presentation.
        if (parseWholeNumber(operand, 0, lastFrameTime(), t))
            return refuseArguments(USAGE, "not a frame time in whole milliseconds from 0 to " +
                                              std::to_string(lastFrameTime()) + ": " + operand);
        // Each operand adds one time or ends the program, so times[i] and operands[i] stay a pair
        // for the loop below.
        times.push_back(t);
    }
    if (times.empty()) return refuseArguments(USAGE, "no frame time given");

    SceneRenderer renderer;
    if (Problem problem = openSceneRenderer(renderer, size)) return reportProblem(problem);

    for (size_t i = 0; i < times.size(); ++i) {
        if (Problem problem = renderFrame(renderer, times[i])) return reportProblem(problem);
        // The name takes the operand as typed, not the parsed number; a time given twice is drawn
        // twice under one name.
        const std::string name = "frame_" + std::string(operands[i]) + ".png";
        if (Problem problem = savePicture(renderer, outDir, name))
            return reportProblem({"cannot write " + outDir + "/" + name + ": " + problem.what});
        // Printed only after the commit, so standard output lists finished pictures alone.
        std::printf("%s/%s\n", outDir.c_str(), name.c_str());
    }
    return EXIT_DONE;
}
