// The movie's ffmpeg: the capture's video and the mixed sound into one MP4,
// its progress shown as it goes.
#pragma once

#include <string>
#include <vector>

#include "problem.h"

// The ffmpeg command that writes the movie to `out`: the capture's video at
// `video` and the mixed sound at `sound` (raw 32-bit floats, 44100 Hz,
// stereo). Paths go as "file:" URLs: a folder named "x:y" is no protocol.
// `web` encodes the picture again for playback everywhere; otherwise its
// packets are copied and tagged with the colours they were encoded with.
std::vector<std::string> movieCommand(const std::string& video, const std::string& sound, const std::string& out,
                                      bool web);

// Runs ffmpeg with `args`, giving it `passFds` as its descriptors 3, 4, ...,
// and shows its progress through a movie of `seconds` as `what` on standard
// output; its messages are kept aside, to be shown only if it fails. The
// Problem says that it cannot run, or that it cannot make `movie`, how it
// failed and what it said last.
Problem runMovieEncoder(std::vector<std::string> args, const std::vector<int>& passFds, double seconds,
                        const char* what, const std::string& movie);
