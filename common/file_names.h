// The files the programs write, each in the folder they are given (the
// current one by default). The video's and the movie's names carry the
// picture's size.
#pragma once

#include <string>

#include "picture_format.h"

constexpr const char* MUSIC_FILE_NAME = "mirasynth.wav";
constexpr const char* SPEECH_FILE_NAME = "windows_gender_identification.wav";

// The capture's two videos of the same frames: its own, H.264 4:4:4 as the
// shader's RGB goes in, and the web stream, H.264 4:2:0 BT.709 for playback
// everywhere, encoded from the same frames when asked for (--web).
enum class VideoStream { CAPTURE, WEB };

// What a file of the stream carries at the end of its name: "", "_web".
inline const char* streamSuffix(VideoStream stream)
{
    return stream == VideoStream::WEB ? "_web" : "";
}

// "capture_1920x1080.mp4", or for the web stream "capture_1920x1080_web.mp4"
inline std::string videoFileName(const FrameSize& size, VideoStream stream = VideoStream::CAPTURE)
{
    return "capture_" + size.text() + streamSuffix(stream) + ".mp4";
}

// "mirasynth_1920x1080.mp4", or with `web` "mirasynth_1920x1080_web.mp4"
inline std::string movieFileName(const FrameSize& size, bool web)
{
    return "mirasynth_" + size.text() + (web ? "_web.mp4" : ".mp4");
}
