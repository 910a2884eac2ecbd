// Videos joined one after another into one, by stream copy: their packets
// are not encoded again.
#pragma once

#include <string>
#include <vector>

#include "problem.h"

struct VideoPart {
    std::string path;
    long frames = 0;   // at 60 frames per second
};

// Joins the videos `parts` (in order) with ffmpeg's concat demuxer into
// `name` in `folder`, put in place only once it is complete and holds all
// their frames. Each part's frames follow the last of the part before at
// 1/60 s: its length is given as its frames' (the file's own is rounded to
// milliseconds). The parts must have been encoded alike, as joinable
// segments are. With `decode`, the joined video is decoded whole before it is
// put in place, any error of the decoder fatal. The Problem says what went
// wrong.
Problem joinVideos(const std::vector<VideoPart>& parts, const std::string& folder, const std::string& name,
                   bool decode = false);
