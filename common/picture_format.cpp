#include "picture_format.h"

#include <cstring>

namespace {

// Digits only, a side of at most five of them.
bool readSide(const char* from, const char* to, int& side)
{
    if (to <= from || to - from > 5) return false;
    side = 0;
    for (const char* c = from; c < to; ++c) {
        if (*c < '0' || *c > '9') return false;
        side = side * 10 + (*c - '0');
    }
    return true;
}

}  // namespace

Problem parseFrameSize(const char* text, FrameSize& size)
{
    const char* x = std::strchr(text, 'x');
    FrameSize read;
    if (!x || !readSide(text, x, read.width) || !readSide(x + 1, text + std::strlen(text), read.height))
        return Problem{std::string("not a size WIDTHxHEIGHT: ") + text};
    if (read.width < MIN_FRAME_SIDE || read.height < MIN_FRAME_SIDE)
        return Problem{"the size " + read.text() + " is too small: at least " + std::to_string(MIN_FRAME_SIDE) +
                       " pixels each way"};
    if (read.width > MAX_FRAME_WIDTH || read.height > MAX_FRAME_HEIGHT)
        return Problem{"the size " + read.text() + " is too large: at most " + std::to_string(MAX_FRAME_WIDTH) + "x" +
                       std::to_string(MAX_FRAME_HEIGHT)};
    size = read;
    return {};
}
