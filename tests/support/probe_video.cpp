/*
 * Runs ffprobe and ffmpeg on a video and turns their text output into maps and lists that tests
 * can compare. The ffprobe queries share one helper, and the web picture check is built on the
 * stream query. A tool that fails is recorded as a test failure, but the functions still return
 * what could be parsed.
 */
#include "probe_video.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "run_program.h"

namespace {

// ffprobe's "name=value" lines as a map.
std::map<std::string, std::string> probe(const std::string& file, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-of", "default=noprint_wrappers=1", file});
    ProgramRun run = runProgram("/usr/bin/ffprobe", all);
    std::map<std::string, std::string> fields;
    EXPECT_EQ(0, run.exitStatus) << "ffprobe on " << file << ": " << run.err;
    std::stringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        // Splits at the first equals sign, so a value may hold more of them: "a=b=c" gives "b=c"
        // for "a". A name that comes twice keeps its last value.
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

}  // namespace

std::map<std::string, std::string> probeVideo(const std::string& file)
{
    return probe(file, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames"});
}

std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream)
{
    return probe(file, {"-select_streams", stream, "-show_streams"});
}

std::vector<std::string> decodedFrames(const std::string& file)
{
    const ProgramRun run =
        runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
    EXPECT_EQ(0, run.exitStatus) << "ffmpeg on " << file << ": " << run.err;
    std::vector<std::string> frames;
    std::istringstream lines(run.out);
    // Lines starting with # are framemd5's header. The checksum is the last comma-separated field,
    // kept with the padding before it; the timestamps in the earlier fields are dropped.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') frames.push_back(line.substr(line.rfind(',') + 1));
    return frames;
}

std::string webPictureAmiss(const std::string& file)
{
    const std::map<std::string, std::string> stream = probeStream(file, "v:0");
    const std::pair<const char*, const char*> wanted[] = {
        {"codec_name", "h264"},     {"profile", "High"},         {"pix_fmt", "yuv420p"},
        {"color_space", "bt709"},   {"color_primaries", "bt709"}, {"color_transfer", "iec61966-2-1"},
        {"color_range", "tv"},
    };
    for (const auto& [field, value] : wanted) {
        const auto found = stream.find(field);
        // A field ffprobe leaves out counts as a difference and is reported as "(none)".
        const std::string is = found == stream.end() ? "(none)" : found->second;
        if (is != value) return std::string(field) + " " + is;
    }
    return "";
}
