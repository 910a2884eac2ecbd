// The keyboard and the interrupt signals during the frame capture.
#pragma once

#include <unistd.h>

// Prepares `fd` (standard input) to be polled for Escape and installs the
// SIGINT, SIGTERM, SIGHUP and SIGQUIT handlers, and for a crash, handlers
// that put the terminal back before the process ends. A terminal is switched to non-canonical,
// no-echo mode, so that a key press arrives at once and is not shown; a
// terminal on which this process is a background job is left alone and not
// read. The first SIGINT, SIGTERM, SIGHUP or SIGQUIT only sets the flag that
// interruptSignal() reports; more within a second belong to the same
// request. One that comes later ends the process at once: it ends the
// tracked children and removes the tracked temporary files (endAtOnce),
// says so on standard error, restores the terminal and ends the process
// with that signal.
void beginKeyPolling(int fd = STDIN_FILENO);

// Reads whatever is waiting on the polled input without blocking, and tells
// whether it held an Escape byte (0x1B). End of input, or no input, is never
// Escape; after the end of input nothing more is read.
bool escapePressed();

// The signal that interrupted the capture since beginKeyPolling, or 0.
int interruptSignal();

// Between these two, a later interrupt waits until the release instead of
// ending the process at once: for work that must not be cut off halfway,
// such as moving a finished file into place.
void holdSuddenEnd();
void releaseSuddenEnd();

// Puts the terminal back as it was and the previous signal handlers back.
// The interrupt flag keeps its value.
void endKeyPolling();
