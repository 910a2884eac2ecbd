// Reading MP4 files back: whether one was finished by its writer, and how
// many frames its video holds.
#pragma once

#include <string>

#include "problem.h"

// True when the file's top-level boxes follow one another exactly to its
// end and one of them is the movie box ("moov"), which the writer adds
// last: a file cut short, or whose writer stopped before the end, fails.
bool isCompleteMp4(const char* path);
// The same for a file open for reading, wherever its name now leads.
bool isCompleteMp4(int fd);

// The first video track of a file: its frames (samples, from its sample
// size box) and its picture's size (from its track header).
struct Mp4Video {
    long frames = -1;
    int width = 0;
    int height = 0;
    // The codec's configuration as the file stores it (for H.264 the avcC
    // box: profile, level, SPS and PPS); empty if it has none.
    std::string codecConfig;
};

// Reads the file's first video track. The Problem says why there is none:
// the file cannot be read, has no movie box or no video track.
Problem readMp4Video(const char* path, Mp4Video& video);
// The same for a file open for reading.
Problem readMp4Video(int fd, Mp4Video& video);
