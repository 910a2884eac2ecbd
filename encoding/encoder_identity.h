// What this host's encoder is, for the records of segments: ffmpeg's and
// x264's versions, and the arguments that decide the bytes.
#pragma once

#include <string>

#include "encoder_pipe.h"
#include "problem.h"

// "ffmpeg version 5.1.6-0+deb12u1; x264 - core 164 r3095 baee400": ffmpeg's
// own first line, and x264's as it writes it into the stream of a one-frame
// probe it encodes. The Problem says why ffmpeg could not tell.
Problem encoderVersions(std::string& versions);

// For --version --verbose: "encoder: <encoderVersions>", or why ffmpeg could
// not tell, as a line.
std::string encoderVersionLines();

// The encoder's command for `output` without the video's name and without
// its threads, its words joined by spaces: what decides its bytes besides
// the frames and the threads. The threads are left out because they change
// only the bytes, not the pictures or the stream headers: segments of hosts
// with other numbers of cores still join.
std::string encoderArguments(const EncoderOutput& output);
