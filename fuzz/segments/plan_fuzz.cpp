// The folder's plan, as a farm script on any host may have left it: read,
// and where it reads, its ranges follow one another within the capture and
// write back to the very text.
#include <string>
#include <vector>

#include "frame_clock.h"
#include "fuzz_check.h"
#include "segment_status.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<FrameRange> ranges;
    if (parsePlan(text, ranges)) return 0;
    FUZZ_CHECK(!ranges.empty());
    for (size_t i = 0; i < ranges.size(); ++i) {
        FUZZ_CHECK(0 <= ranges[i].first && ranges[i].first <= ranges[i].last && ranges[i].last < CAPTURE_FRAME_COUNT);
        FUZZ_CHECK(i == 0 || ranges[i].first == ranges[i - 1].last + 1);
    }
    FUZZ_CHECK(farmPlanText(ranges) == text);
    return 0;
}
