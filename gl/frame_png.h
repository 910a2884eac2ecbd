// Writing a read-back frame as a PNG picture.
#pragma once

#include <string>

// Writes `frame` (1920 × 1080 RGB, bottom row first, as read back) to `path`
// as an 8-bit RGB PNG, top row first. Returns "" on success, else the reason.
std::string writeFramePng(const std::string& path, const unsigned char* frame);
