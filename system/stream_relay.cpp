#include "stream_relay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

#include "descriptor_io.h"

namespace {

void closeFd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Passes on the whole lines of `held` with holdRedrawnLines: a line ending
// in "\n" goes on, one ending in "\r" alone is dropped, and a "\r" at the
// very end waits for the byte after it. Returns whether `to` still takes
// what is written.
bool passWholeLines(StreamRelay& relay, std::string& held)
{
    bool writable = true;
    size_t start = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i] == '\n') {
            writable = writable && writeAllBytes(relay.to, held.data() + start, i + 1 - start) == 0;
            start = i + 1;
        } else if (held[i] == '\r') {
            if (i + 1 == held.size()) break;
            if (held[i + 1] != '\n') start = i + 1;
        }
    }
    held.erase(0, start);
    return writable;
}

void relayLoop(StreamRelay* relay)
{
    // Signals are for the program's other threads to handle.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    bool writable = relay->to >= 0;   // a destination that fails takes nothing more
    bool finishing = false;
    std::string held;
    char part[65536];
    for (;;) {
        pollfd fds[2] = {{relay->from, POLLIN, 0}, {relay->wake[0], POLLIN, 0}};
        const int ready = poll(fds, finishing ? 1 : 2, finishing ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (fds[0].revents != 0) {
            const ssize_t n = read(relay->from, part, sizeof part);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;   // the pipe's end
            relay->tail.append(part, size_t(n));
            if (relay->tail.size() > 2 * RELAY_TAIL_BYTES)
                relay->tail.erase(0, relay->tail.size() - RELAY_TAIL_BYTES);
            if (!writable) continue;
            if (!relay->holdRedrawnLines) {
                writable = writeAllBytes(relay->to, part, size_t(n)) == 0;
            } else {
                held.append(part, size_t(n));
                writable = passWholeLines(*relay, held);
            }
            continue;
        }
        if (finishing) break;   // nothing more without waiting
        finishing = fds[1].revents != 0;
    }
    // A last line without its end goes on as it is, unless it was to be drawn over.
    const bool redrawn = !held.empty() && held.back() == '\r';
    if (writable && !held.empty() && !redrawn) writeAllBytes(relay->to, held.data(), held.size());
}

}  // namespace

Problem startRelay(StreamRelay& relay, int from, int to, bool holdRedrawnLines)
{
    relay.from = from;
    relay.to = to;
    relay.holdRedrawnLines = holdRedrawnLines;
    relay.tail.clear();
    if (pipe2(relay.wake, O_CLOEXEC) != 0) {
        const int error = errno;
        closeFd(relay.from);
        return Problem{std::strerror(error)};
    }
    try {
        relay.thread = std::thread(relayLoop, &relay);
    } catch (const std::system_error& error) {
        closeFd(relay.from);
        closeFd(relay.wake[0]);
        closeFd(relay.wake[1]);
        return Problem{error.what()};
    }
    return {};
}

std::string lastLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

void finishRelay(StreamRelay& relay)
{
    if (relay.thread.joinable()) {
        const char wake = 0;
        (void)writeAllBytes(relay.wake[1], &wake, 1);
        relay.thread.join();
    }
    closeFd(relay.from);
    closeFd(relay.wake[0]);
    closeFd(relay.wake[1]);
}
