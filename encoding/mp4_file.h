// Reading MP4 files back: whether one was finished by its writer, and how
// many frames its video holds.
#pragma once

// True when the file's top-level boxes follow one another exactly to its
// end and one of them is the movie box ("moov"), which the writer adds
// last: a file cut short, or whose writer stopped before the end, fails.
bool isCompleteMp4(const char* path);
// The same for a file open for reading, wherever its name now leads.
bool isCompleteMp4(int fd);

// The number of frames (samples) of the file's first video track, read from
// its sample size box; -1 if the file has none or cannot be read.
long mp4VideoFrameCount(const char* path);
