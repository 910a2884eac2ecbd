// What ffprobe sees in a video file.
#pragma once

#include <map>
#include <string>
#include <vector>

// codec_name, width, height and nb_read_frames of the first video stream,
// after decoding every frame.
std::map<std::string, std::string> probeVideo(const std::string& file);

// The checksums of a video's decoded frames, one each, without their
// timestamps.
std::vector<std::string> decodedFrames(const std::string& file);

// What keeps the first video stream of `file` from being the web picture as
// mirasynth-mux --web encodes and tags it: H.264 High, yuv420p, BT.709
// matrix and primaries, the sRGB transfer, limited range. "" when nothing
// does, else the first field that differs ("pix_fmt yuv444p").
std::string webPictureAmiss(const std::string& file);

// Every field ffprobe shows for one stream of a file, chosen as ffprobe
// chooses them: "v:0" the first video stream, "a:0" the first audio stream.
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream);
