// A host's answers to the farm's check, as they come back over SSH: its
// "name: value" lines (and its exit status and standard error) read into a
// standing, the fields of a host that is like read as what they say.
#include <string>

#include "farm_check.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1) return 0;
    HostProbe probe;
    probe.line = "2/ssh render1";
    // The first byte picks the exit status as parallel's job log says it.
    static const int STATUSES[] = {0, 3, 255, 127, 2, 1, -1};
    probe.status = STATUSES[data[0] % 7];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = text.find('\x01');
    probe.out = text.substr(0, split);
    probe.err = split == std::string::npos ? "" : text.substr(split + 1);
    const HostAnswer answer = readHostAnswer(probe);
    FUZZ_CHECK(answer.line == probe.line);
    FUZZ_CHECK(answer.count == 2);
    if (answer.standing == HostStanding::LIKE) {
        FUZZ_CHECK(probe.status == 0);
        FUZZ_CHECK(answer.slots >= 1 && answer.workers >= 1 && answer.threads >= 1);
    }
    for (const TextField& field : answer.fields)
        for (unsigned char c : field.value) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    return 0;
}
