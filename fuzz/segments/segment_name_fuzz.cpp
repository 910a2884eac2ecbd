// A file name in the shared folder, as any host may have made it: read as
// a segment's name of either stream, and where it reads, named again the
// same.
#include <string>

#include "fuzz_check.h"
#include "segments.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    for (const FrameSize& size : {FrameSize{}, FrameSize{320, 180}})
        for (VideoStream stream : {VideoStream::CAPTURE, VideoStream::WEB}) {
            FrameRange frames;
            if (parseSegmentFileName(name, size, frames, stream)) continue;
            FUZZ_CHECK(looksLikeSegmentOf(name, size));
            FUZZ_CHECK(segmentFileName(size, frames, stream) == name);
        }
    FrameRange range;
    if (!parseFrameRange(name.c_str(), range)) FUZZ_CHECK(0 <= range.first && range.first <= range.last);
    return 0;
}
