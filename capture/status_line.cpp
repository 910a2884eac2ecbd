#include "status_line.h"

#include <atomic>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "frame_costs.h"
#include "interrupts.h"

namespace {

constexpr double TERMINAL_EVERY_SECONDS = 1;
constexpr double PLAIN_EVERY_SECONDS = 60;

// The row of the status line while a scrolling region is set, for the end
// hook: 0 when none is.
std::atomic<int> regionRow{0};

void say(const std::string& text)
{
    writeAllBytes(STDERR_FILENO, text.data(), text.size());
}

int terminalRows()
{
    struct winsize size {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

// "\0337" and "\0338" save and restore the cursor; "\033[T;Br" sets the
// scrolling region, "\033[r" puts back the whole screen; "\033[R;1H" moves
// to row R; "\033[2K" clears the line.
std::string regionCommand(int rows)
{
    return "\0337\033[1;" + std::to_string(rows - 1) + "r\0338";
}

std::string clearRowCommand(int row)
{
    return "\0337\033[" + std::to_string(row) + ";1H\033[2K\0338";
}

// The end hook: a program that ends at once leaves the whole screen to
// scroll again. Async-signal-safe: the command is made of fixed pieces.
bool restoreScreen()
{
    const int row = regionRow.exchange(0);
    if (row <= 0) return false;
    char command[64];
    int at = 0;
    for (const char* piece = "\0337\033["; *piece; ++piece) command[at++] = *piece;
    char digits[12];
    int count = 0;
    for (int r = row; r > 0; r /= 10) digits[count++] = char('0' + r % 10);
    while (count > 0) command[at++] = digits[--count];
    for (const char* piece = ";1H\033[2K\033[r\0338"; *piece; ++piece) command[at++] = *piece;
    writeAllBytes(STDERR_FILENO, command, size_t(at));
    return false;
}

// "45 s", "12 min 03 s", "1 h 05 min".
std::string elapsedText(double seconds)
{
    const long whole = long(seconds);
    char text[32];
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60) std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    else std::snprintf(text, sizeof text, "%ld s", whole);
    return text;
}

// "40 s", "4 min 35 s", "14 min", "1 h 05 min": what is left, to the
// nearest second under a minute, 5 seconds under ten minutes, then minute:
// a minute's rounding would be a third of the time left at a minute and a
// half.
std::string leftText(double seconds)
{
    const long whole = long(seconds + 0.5);
    const long fives = (whole + 2) / 5 * 5;
    const long minutes = (whole + 30) / 60;
    char text[32];
    if (whole < 60) std::snprintf(text, sizeof text, "%ld s", whole);
    else if (fives < 600) std::snprintf(text, sizeof text, "%ld min %02ld s", fives / 60, fives % 60);
    else if (minutes < 60) std::snprintf(text, sizeof text, "%ld min", minutes);
    else std::snprintf(text, sizeof text, "%ld h %02ld min", minutes / 60, minutes % 60);
    return text;
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

std::string statusLineText(const FrameRange& frames, int done, double doneCost, double totalCost, double elapsed)
{
    const double share = totalCost > 0 ? doneCost / totalCost : 1;
    char text[160];
    std::snprintf(text, sizeof text, "frame %d of %d, %.0f %% of the work, %s elapsed", done, frames.count(),
                  100 * share, elapsedText(elapsed).c_str());
    std::string line = text;
    // The rest of the work at the pace of the work done.
    if (doneCost > 0 && share < 1) line += ", about " + leftText((totalCost - doneCost) * elapsed / doneCost) + " left";
    return line;
}

bool statusOnTerminal()
{
    return isatty(STDERR_FILENO);
}

void startStatusLine(StatusLine& line, const FrameRange& frames, int cores)
{
    line = StatusLine{};
    line.on = true;
    line.frames = frames;
    line.cores = cores;
    line.totalCost = rangeCostOn(frames, cores);
    line.start = line.lastShown = std::chrono::steady_clock::now();
    line.terminal = statusOnTerminal();
    const int rows = line.terminal && isatty(STDOUT_FILENO) ? terminalRows() : 0;
    if (rows >= 3) {
        // The last row is kept free: a line end, the region above it, and
        // back up to where the cursor was.
        line.bottomRow = true;
        line.rows = rows;
        addEndHook(EndStage::RESTORE_CONSOLE, restoreScreen);
        std::string reserve = "\n";
        reserve += regionCommand(rows);
        reserve += "\033[1A";
        say(reserve);
        regionRow.store(rows);
    }
}

void showStatus(StatusLine& line, int frame)
{
    if (!line.on) return;
    line.doneCost += frameCostOn(frame, line.cores);
    const auto now = std::chrono::steady_clock::now();
    if (seconds(now - line.lastShown) < (line.terminal ? TERMINAL_EVERY_SECONDS : PLAIN_EVERY_SECONDS)) return;
    line.lastShown = now;
    const std::string text = statusLineText(line.frames, frame - line.frames.first + 1, line.doneCost, line.totalCost,
                                          seconds(now - line.start));
    if (!line.terminal) {
        say("mirasynth: " + text + "\n");
    } else if (!line.bottomRow) {
        say("\r" + text + "\033[K");
    } else {
        // A terminal made smaller or larger gets its region again.
        const int rows = terminalRows();
        if (rows >= 3 && rows != line.rows) {
            say(clearRowCommand(line.rows) + regionCommand(rows));
            line.rows = rows;
            regionRow.store(rows);
        }
        say("\0337\033[" + std::to_string(line.rows) + ";1H\033[2K" + text + "\0338");
    }
}

void endStatusLine(StatusLine& line)
{
    if (!line.on) return;
    line.on = false;
    if (!line.terminal) return;
    if (!line.bottomRow) {
        say("\r\033[K");
        return;
    }
    regionRow.store(0);
    say(clearRowCommand(line.rows) + "\0337\033[r\0338");
}
