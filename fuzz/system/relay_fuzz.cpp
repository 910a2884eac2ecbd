// What a child writes on standard error (ffmpeg's messages and statistics),
// in pieces of any size: the relay passes on its lines, those drawn over
// each other dropped, keeps its end, and lastLine takes its last line for a
// message. The first byte of the input cuts the rest into pieces.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fuzz_check.h"
#include "stream_relay.h"

namespace {

// What the relay passes on of `text` with holdRedrawnLines, said another
// way: of each line, what comes after the last carriage return that is not
// its last byte; a last line without its end unless it ends in a carriage
// return.
std::string passedOn(const std::string& text)
{
    std::string passed;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const bool whole = end != std::string::npos;
        const std::string line = text.substr(start, whole ? end - start : text.size() - start);
        // The carriage returns before the line's last byte.
        size_t from = 0;
        for (size_t i = 0; i + 1 < line.size(); ++i)
            if (line[i] == '\r') from = i + 1;
        const std::string shown = line.substr(from);
        if (whole) passed += shown + "\n";
        else if (shown.back() != '\r') passed += shown;
        start = whole ? end + 1 : text.size();
    }
    return passed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0 || size > 32768) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string last = lastLine(text);
    FUZZ_CHECK(last.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(last.empty() || (last.back() != ' '));
    FUZZ_CHECK(text.find(last) != std::string::npos);

    int in[2], out[2];
    FUZZ_CHECK(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0);
    fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
    StreamRelay relay;
    FUZZ_CHECK(!startRelay(relay, in[0], out[1], true));
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t count = std::min(piece, text.size() - at);
        FUZZ_CHECK(write(in[1], text.data() + at, count) == ssize_t(count));
    }
    close(in[1]);
    // The pipe's end lets the relay finish of itself.
    relay.thread.join();
    finishRelay(relay);
    close(out[1]);
    std::string passed;
    char part[65536];
    for (ssize_t n; (n = read(out[0], part, sizeof part)) > 0;) passed.append(part, size_t(n));
    close(out[0]);
    FUZZ_CHECK(relay.tail == text);
    FUZZ_CHECK(passed == passedOn(text));
    return 0;
}
