// What ffprobe sees in a video file after decoding every frame.
#pragma once

#include <map>
#include <string>

// codec_name, width, height and nb_read_frames of the first video stream.
std::map<std::string, std::string> probeVideo(const std::string& file);
