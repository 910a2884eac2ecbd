// Writing a read-back frame as a PNG picture.
#pragma once

#include <cstdio>

#include "problem.h"

// Writes `frame` (1920 × 1080 RGB, bottom row first, as read back) to `file`
// as an 8-bit RGB PNG, top row first, and flushes it. The Problem says why
// it could not.
Problem writeFramePng(FILE* file, const unsigned char* frame);
