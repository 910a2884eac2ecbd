// The files the programs write, each in the folder they are given (the
// current one by default). The video's and the movie's names carry the
// picture's size.
#pragma once

#include <string>

#include "picture_format.h"

constexpr const char* MUSIC_FILE_NAME = "mirasynth.wav";
constexpr const char* SPEECH_FILE_NAME = "windows_gender_identification.wav";

// "capture_1920x1080.mp4"
inline std::string videoFileName(const FrameSize& size)
{
    return "capture_" + size.text() + ".mp4";
}

// "mirasynth_1920x1080.mp4", or with `web` "mirasynth_1920x1080_web.mp4"
inline std::string movieFileName(const FrameSize& size, bool web)
{
    return "mirasynth_" + size.text() + (web ? "_web.mp4" : ".mp4");
}
