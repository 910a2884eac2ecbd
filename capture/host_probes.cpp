/*
 * Answers two questions about the host, the renderer's fingerprint and the encoder's versions,
 * from a cache where the answer is still filed under the same key. A key is text built from the
 * machine's state: identities of files and, for the renderer, also the processor and environment
 * settings. A change in that state gives another key, so the old answer is not found and the
 * question is asked afresh. An empty encoder key means ffmpeg could not be pinned down, and the
 * cache is then neither read nor written.
 */
#include "host_probes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "answer_cache.h"
#include "children.h"
#include "descriptor_io.h"
#include "encoder_identity.h"
#include "render_workers.h"
#include "record_text.h"
#include "renderer_fingerprint.h"
#include "scene_shader.h"
#include "segment_record.h"
#include "whole_files.h"

extern char** environ;

namespace {

// The environment's settings that the GL stack, LLVM or the loader read.
const char* const SETTING_PREFIXES[] = {"GALLIUM_", "GALLIVM_", "LP_",   "LLVMPIPE_", "MESA_", "NIR_",
                                        "LIBGL_",   "EGL_",     "__EGL", "__GLX_",    "DRAW_", "LD_"};

// "PATH device inode size mtime", or "PATH missing".
std::string fileIdentity(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link pointed at another library version changes the
    // identity though the path stays the same.
    if (stat(path.c_str(), &info) != 0) return path + " missing";
    std::ostringstream text;
    // The nanoseconds are not padded: 5 s and 30 ns reads "5.30", text to compare for equality and
    // not a decimal number.
    text << path << ' ' << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec
         << '.' << info.st_mtim.tv_nsec;
    return text.str();
}

std::string fileText(const std::string& path)
{
    std::string text;
    (void)readTextFile(path, text);
    return text;
}

// The lines "library: <identity>" of the shared objects this process maps.
std::string loadedLibraries()
{
    // A library is mapped in several pieces, a line for each; the set keeps its path once, and its
    // sorted order frees the key from the load addresses.
    std::set<std::string> paths;
    std::istringstream maps(fileText("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != std::string::npos) paths.insert(path);
    }
    std::string text;
    for (const std::string& path : paths) text += "library: " + fileIdentity(path) + "\n";
    return text;
}

// The first processor's lines that say what it is and can do.
std::string processorLines()
{
    static const char* const FIELDS[] = {"vendor_id", "cpu family", "model", "model name", "stepping", "flags"};
    std::istringstream info(fileText("/proc/cpuinfo"));
    std::string text;
    for (std::string line; std::getline(info, line);) {
        if (line.empty()) break;   // the end of the first processor
        const size_t colon = line.find(':');
        std::string field = line.substr(0, colon);
        // Cuts the padding before the colon, so "model name\t: X" gives the field "model name" and
        // the line "cpu: model name: X".
        field.erase(field.find_last_not_of(" \t") + 1);
        for (const char* wanted : FIELDS)
            if (field == wanted) text += "cpu: " + field + ":" + line.substr(colon + 1) + "\n";
    }
    return text;
}

std::string settingLines()
{
    std::vector<std::string> settings;
    for (char** entry = environ; *entry; ++entry)
        for (const char* prefix : SETTING_PREFIXES)
            if (std::strncmp(*entry, prefix, std::strlen(prefix)) == 0) {
                settings.push_back(*entry);
                break;
            }
    // The order of the environment carries no meaning, so sorting keeps it from changing the key.
    std::sort(settings.begin(), settings.end());
    std::string text;
    for (const std::string& setting : settings) text += "setting: " + setting + "\n";
    return text;
}

// The paths the dynamic loader names in its list of `program`'s libraries,
// without running the program; none where it cannot list them.
std::vector<std::string> loaderList(const std::string& program)
{
    std::vector<std::string> paths;
    Child child;
    child.args = {program};
    child.name = "ffmpeg";
    // With this variable set, glibc's loader prints the libraries and exits before the program's
    // own code starts.
    child.env = {"LD_TRACE_LOADED_OBJECTS=1"};
    child.out.kind = StreamKind::PIPE;
    child.err.kind = StreamKind::NUL;
    if (startChild(child)) return paths;
    std::string output;
    (void)readAll(child.out.fd, output);
    close(child.out.fd);
    if (finishChild(child)) return paths;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find("=> ");
        // "libm.so.6 => /lib/libm.so.6 (0x7f00)" gives "/lib/libm.so.6". The loader's own line has
        // no arrow and is taken from its first slash; the vDSO's has neither and is skipped.
        const size_t from = arrow != std::string::npos ? arrow + 3 : line.find('/');
        if (from == std::string::npos) continue;
        paths.push_back(line.substr(from, line.find(" (", from) - from));
    }
    return paths;
}

// Whether the file at `path` begins as an ELF program does.
bool isElfProgram(const std::string& path)
{
    char magic[4] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = readUpTo(fd, magic, sizeof magic) == sizeof magic;
    close(fd);
    return whole && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

}  // namespace

std::string rendererKey(const FrameSize& size)
{
    std::string program;
    (void)fileDigest("/proc/self/exe", program);
    // The libraries are those mapped at this moment, so the GL stack must be loaded before the key
    // is built. The multi-line parts end in their own newlines.
    return "program: " + program + "\nshader: " + sceneShaderDigest() +
           "\nrenderer: " + rendererNames() + "\n" + processorLines() + "cores: " + std::to_string(coreCount()) +
           "\n" + settingLines() + loadedLibraries() + "size: " + size.text();
}

std::string encoderKey()
{
    const std::string program = programOnPath("ffmpeg");
    // For a script, the loader would list its interpreter's libraries, which say nothing about the
    // encoder.
    if (program.empty() || !isElfProgram(program)) return "";
    const std::vector<std::string> libraries = loaderList(program);
    if (libraries.empty()) return "";
    std::string key = "ffmpeg: " + fileIdentity(program);
    for (const std::string& library : libraries) key += "\nlibrary: " + fileIdentity(library);
    return key;
}

Problem fingerprintHere(SceneRenderer& scene, std::string& fingerprint)
{
    const std::string key = rendererKey(scene.size);
    // A kept answer that is no digest is asked again.
    if (recallAnswer("fingerprints", key, fingerprint) && isSha256Text(fingerprint)) return {};
    if (Problem problem = rendererFingerprint(scene, fingerprint)) return problem;
    // Reached only on success, so a failed fingerprint is not kept and the next call tries again.
    keepAnswer("fingerprints", key, fingerprint);
    return {};
}

Problem encoderVersionsHere(std::string& versions)
{
    const std::string key = encoderKey();
    if (!key.empty() && recallAnswer("encoders", key, versions)) return {};
    if (Problem problem = encoderVersions(versions)) return problem;
    if (!key.empty()) keepAnswer("encoders", key, versions);
    return {};
}
