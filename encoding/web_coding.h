// The web picture's coding, one for both ways of making it: the web encoder
// that a capture feeds with its raw frames (--web), and mirasynth-mux --web,
// which encodes the capture's 4:4:4 video again. H.264 High, 4:2:0, BT.709
// Y'CbCr in limited range, tagged, -preset slow -crf 16.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"

// The lowest H.264 level ("4.2", "5.2", ...) whose limits hold frames of
// `size` at 60 frames per second.
std::string h264Level(const FrameSize& size);

// The filter that turns pictures into the web picture: zscale into BT.709
// Y'CbCr, limited range, its colours resampled with spline36 to half size
// both ways (yuv420p). `from` describes the input for zscale ("" for RGB,
// which zscale knows by its pixel format), ending in ':' when given.
std::string webPictureFilter(const std::string& from);

// ffmpeg's output options that encode the web picture: libx264 -preset slow
// -crf 16, High profile, yuv420p, tagged BT.709 (matrix and primaries) with
// the sRGB transfer, in limited range; and the level of `size` (h264Level),
// not named for the default size, where the encoder's own choice is kept.
std::vector<std::string> webVideoCoding(const FrameSize& size);

// Whether frames of `size` can make the web picture: its colours are kept
// for every second pixel each way, so both numbers must be even.
bool webSizeFits(const FrameSize& size);
