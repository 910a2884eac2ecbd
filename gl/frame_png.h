// Writing a read-back frame as a PNG picture.
#pragma once

#include <cstdio>

#include "picture_format.h"
#include "problem.h"

// Writes `frame` (RGB of `size`, bottom row first, as read back) to `file`
// as an 8-bit RGB PNG, top row first, and flushes it. The Problem says why
// it could not.
Problem writeFramePng(FILE* file, const unsigned char* frame, const FrameSize& size);
