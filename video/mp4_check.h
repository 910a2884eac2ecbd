// Whether an MP4 file was finished by its writer.
#pragma once

// True when the file's top-level boxes follow one another exactly to its
// end and one of them is the movie box ("moov"), which the writer adds
// last: a file cut short, or whose writer stopped before the end, fails.
bool isCompleteMp4(const char* path);
