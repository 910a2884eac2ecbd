// A note of a host left out, as that host wrote it into the shared folder,
// under a file name of any bytes: the first line of the input is the name,
// the rest the note.
#include <string>

#include "fuzz_check.h"
#include "left_out_hosts.h"
#include "record_text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    if (end == std::string::npos) return 0;
    LeftOutHost host;
    if (parseLeftOutNote(input.substr(end + 1), input.substr(0, end), host)) return 0;
    FUZZ_CHECK(!host.host.empty() && !host.why.empty() && isSha256Text(host.kind));
    return 0;
}
