// mirasynth-still [--out DIR] VZ...: renders the frames whose time V.z is
// VZ milliseconds through the capture's context, program and tile loop, and
// writes each as DIR/frame_VZ.png.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_png.h"
#include "frame_render.h"
#include "graphics_context.h"
#include "scene_program.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mirasynth-still [--out DIR] VZ...\n"
                         "  VZ: a frame time in whole milliseconds, for example 61999\n");
    return 2;
}

// A frame time is a whole number of milliseconds: digits only.
bool parseFrameTime(const char* text, int& t)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9) return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    t = std::stoi(text);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string outDir = ".";
    std::vector<std::string> names;
    std::vector<int> times;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) {
            if (++i == argc) return usage();
            outDir = argv[i];
            continue;
        }
        int t = 0;
        if (!parseFrameTime(argv[i], t)) {
            std::fprintf(stderr, "mirasynth-still: not a frame time in whole milliseconds: %s\n", argv[i]);
            return usage();
        }
        names.push_back(argv[i]);
        times.push_back(t);
    }
    if (times.empty()) return usage();

    GraphicsContext context;
    if (!openGraphicsContext(context)) return 1;
    if (!createSceneProgram()) return 1;

    for (size_t i = 0; i < times.size(); ++i) {
        renderFrame(times[i]);
        const std::string path = outDir + "/frame_" + names[i] + ".png";
        const std::string problem = writeFramePng(path, frameBuffer);
        if (!problem.empty()) {
            std::fprintf(stderr, "mirasynth-still: cannot write %s: %s\n", path.c_str(), problem.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
