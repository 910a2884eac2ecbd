// The files the programs write, each in the folder they are given (the
// current one by default).
#pragma once

constexpr const char* MUSIC_FILE_NAME = "mirasynth.wav";
constexpr const char* SPEECH_FILE_NAME = "windows_gender_identification.wav";
constexpr const char* VIDEO_FILE_NAME = "capture_1920x1080.mp4";
constexpr const char* MOVIE_FILE_NAME = "mirasynth_1920x1080.mp4";
constexpr const char* WEB_MOVIE_FILE_NAME = "mirasynth_1920x1080_web.mp4";
