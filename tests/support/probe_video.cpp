#include "probe_video.h"

#include <gtest/gtest.h>
#include <sstream>

#include "run_program.h"

std::map<std::string, std::string> probeVideo(const std::string& file)
{
    ProgramRun run = runProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                     "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                     "-of", "default=noprint_wrappers=1", file});
    std::map<std::string, std::string> fields;
    EXPECT_EQ(0, run.exitStatus) << "ffprobe on " << file << ": " << run.err;
    std::stringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}
