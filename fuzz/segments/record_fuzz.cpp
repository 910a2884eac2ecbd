// A segment's record, as another host may have written it into the shared
// folder: read, and where it reads, written again and read back to the same.
#include <string>

#include "fuzz_check.h"
#include "segment_record.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const RecordRead read = parseRecord(std::string(reinterpret_cast<const char*>(data), size));
    if (read.problem) {
        FUZZ_CHECK(!read.problem.what.empty());
        return 0;
    }
    // What reads writes a text that reads as the same record.
    const std::string text = recordText(read.record);
    const RecordRead again = parseRecord(text);
    FUZZ_CHECK(!again.problem);
    FUZZ_CHECK(recordText(again.record) == text);
    FUZZ_CHECK(again.record.nextFrame == read.record.nextFrame && again.record.sha256 == read.record.sha256);
    FUZZ_CHECK(read.record.seconds >= 0 && read.record.seconds <= MAX_RECORD_SECONDS);
    return 0;
}
