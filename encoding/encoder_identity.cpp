#include "encoder_identity.h"

#include "descriptor_io.h"
#include "encoder_version_text.h"
#include "ffmpeg_run.h"

Problem encoderVersions(std::string& versions)
{
    std::string output;
    FfmpegRun run;
    auto keep = [&](int fd) { (void)readAll(fd, output); };
    if (Problem problem = runFfmpeg({"ffmpeg", "-hide_banner", "-version"}, {}, run, keep)) return problem;
    const std::string ffmpeg = output;

    // One black 64 x 64 frame through libx264; its stream names the encoder.
    output.clear();
    if (Problem problem = runFfmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "color=black:size=64x64:rate=60", "-frames:v", "1", "-c:v", "libx264", "-f",
                                     "h264", "pipe:1"},
                                    {}, run, keep))
        return problem;
    const EncoderVersions read = encoderVersionsIn(ffmpeg, output);
    if (read.problem) return read.problem;
    versions = read.versions;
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
