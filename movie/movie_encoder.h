// The movie's ffmpeg: the capture's video and the mixed sound into one MP4,
// its progress shown as it goes.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"

// What the movie's picture is made of.
enum class MoviePicture {
    CAPTURE,       // the capture's packets, copied and tagged with the colours they were encoded with
    WEB_ENCODED,   // the capture's video encoded again into the web picture (web_coding.h)
    WEB_COPIED,    // the web stream's packets (capture_WxH_web.mp4), copied: tagged as they were encoded
};

// The ffmpeg command that writes the movie to `out`: the video at `video`
// (the capture's, or for WEB_COPIED the web stream's) and the movie's sound
// at `sound` (movie_sound.h: AAC, already encoded as the movie carries it),
// both copied but for WEB_ENCODED's picture. Paths go as "file:" URLs: a
// folder named "x:y" is no protocol. WEB_ENCODED encodes the picture (of
// `size`) again for playback everywhere, at the lowest H.264 level that
// holds it at 60 frames per second (not named for the default size, where
// the encoder's own choice is kept).
std::vector<std::string> movieCommand(const std::string& video, const std::string& sound, const std::string& out,
                                      const FrameSize& size, MoviePicture picture);

// The ffmpeg command that writes the mixed sound at `sound` alone, encoded as
// the movie's sound is, to `out`: for measuring what a player will decode.
std::vector<std::string> soundCommand(const std::string& sound, const std::string& out);

// The options that describe the mixed sound as it is handed to ffmpeg: raw
// 32-bit floats, 44100 Hz, stereo.
std::vector<std::string> mixFormat();

// The ffmpeg command that measures the loudness of the first sound of the
// file at `input` (with `format` options before it, for raw samples) with
// ffmpeg's ebur128 filter, its true peak found at four times the rate.
std::vector<std::string> loudnessCommand(const std::vector<std::string>& format, const std::string& input);

// Runs ffmpeg with `args`, giving it `passFds` as its descriptors 3, 4, ...,
// and shows its progress through a movie of `seconds` as `what` on standard
// output; its messages are kept aside, to be shown only if it fails. The
// Problem says that it cannot run, or that it cannot make `movie`, how it
// failed and what it said last.
Problem runMovieEncoder(std::vector<std::string> args, const std::vector<int>& passFds, double seconds,
                        const char* what, const std::string& movie);

// Runs ffmpeg with `args` and `passFds` as runMovieEncoder does, without
// showing progress, for making `movie`; `messages` gets all it wrote on
// standard error. The Problem is as runMovieEncoder's.
Problem runMovieFfmpeg(std::vector<std::string> args, const std::vector<int>& passFds, const std::string& movie,
                       std::string& messages);
