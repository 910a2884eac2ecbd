// A relay of what a child writes on a pipe (the encoder's messages): a
// thread that passes it on to a descriptor of this program as it comes, or
// drops it, and keeps the last of it, so that the program can end its own
// line about the child's failure with the child's last words.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

#include "problem.h"

// How much of the end of what came the relay keeps.
constexpr size_t RELAY_TAIL_BYTES = 16384;

// The thread works on the record itself: it stays where it is from
// startRelay to finishRelay.
struct StreamRelay {
    int from = -1;   // the read end of the child's pipe, the relay's own
    int to = -1;     // where it goes (STDERR_FILENO); -1: dropped
    // Lines that end in a carriage return alone, which a terminal draws over
    // each other (ffmpeg's statistics), are not passed on; the others are,
    // each once it is whole. Off: every byte is passed on as it comes.
    bool holdRedrawnLines = false;
    std::string tail;          // the last RELAY_TAIL_BYTES or so that came; read it once finished
    int wake[2] = {-1, -1};    // finishRelay writes to wake[1]
    std::thread thread;
};

// Starts relaying `from`, a pipe's read end that the relay takes over, to
// `to`. The Problem says why it could not (the pipe is then closed).
Problem startRelay(StreamRelay& relay, int from, int to, bool holdRedrawnLines = false);

// The last line of `text` (what a child wrote on standard error, or the end
// of it), for the end of a message: lines drawn over each other (ffmpeg's
// statistics) count as lines, trailing spaces and line ends are dropped; ""
// if it holds nothing else.
std::string lastLine(std::string text);

// For when the child has ended: passes on what the pipe still holds without
// waiting for more (a process the child left behind may keep it open),
// ends the thread and closes the pipe. Does nothing the second time.
void finishRelay(StreamRelay& relay);
