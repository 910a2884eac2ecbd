#include "encoder_identity.h"

#include "descriptor_io.h"
#include "ffmpeg_run.h"

namespace {

// The text from `start` up to the first of `ends` in `text` (or its end); ""
// if there is no `start`.
std::string between(const std::string& text, const std::string& start, const char* ends)
{
    const size_t from = text.find(start);
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_first_of(ends, from) - from);
}

}  // namespace

Problem encoderVersions(std::string& versions)
{
    std::string output;
    FfmpegRun run;
    auto keep = [&](int fd) { (void)readAll(fd, output); };
    if (Problem problem = runFfmpeg({"ffmpeg", "-hide_banner", "-version"}, {}, run, keep)) return problem;
    std::string ffmpeg = between(output, "ffmpeg version ", "\n");
    ffmpeg = ffmpeg.substr(0, ffmpeg.find(" Copyright"));

    // One black 64 x 64 frame through libx264; its stream names the encoder.
    output.clear();
    if (Problem problem = runFfmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "color=black:size=64x64:rate=60", "-frames:v", "1", "-c:v", "libx264", "-f",
                                     "h264", "pipe:1"},
                                    {}, run, keep))
        return problem;
    std::string x264 = between(output, "x264 - core ", "\n");
    x264 = x264.substr(0, x264.find(" - ", std::string("x264 - core ").size()));
    if (ffmpeg.empty() || x264.empty()) return Problem{"ffmpeg does not say its or x264's version"};
    versions = ffmpeg + "; " + x264;
    return {};
}

std::string encoderVersionLines()
{
    std::string versions;
    if (Problem problem = encoderVersions(versions)) return "encoder: " + problem.what + "\n";
    return "encoder: " + versions + "\n";
}

std::string encoderArguments(const EncoderOutput& output)
{
    EncoderOutput unthreaded = output;
    unthreaded.threads = 0;
    std::vector<std::string> command = encoderCommand(unthreaded);
    command.pop_back();   // the video's name
    std::string text;
    for (const std::string& word : command) text += (text.empty() ? "" : " ") + word;
    return text;
}
