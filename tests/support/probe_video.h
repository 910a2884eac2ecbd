// What ffprobe sees in a video file.
#pragma once

#include <map>
#include <string>

// codec_name, width, height and nb_read_frames of the first video stream,
// after decoding every frame.
std::map<std::string, std::string> probeVideo(const std::string& file);

// Every field ffprobe shows for one stream of a file, chosen as ffprobe
// chooses them: "v:0" the first video stream, "a:0" the first audio stream.
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream);
