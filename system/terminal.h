// The keyboard: Escape read from standard input while a program works.
//
// A terminal is switched to non-canonical, no-echo mode, so that a key
// press arrives at once and is not shown, but only while the program is in
// the terminal's foreground process group: a program in the background (run
// with "&", or put there with Ctrl-Z and "bg") neither reads the terminal nor
// touches its settings, and so is never stopped for it (SIGTTIN, SIGTTOU).
// Brought to the foreground again, it takes the keyboard again.
#pragma once

#include <unistd.h>

// Takes `fd` (standard input) as the keyboard. From then on a program that
// ends at once or crashes puts the terminal back first.
void beginKeyboard(int fd = STDIN_FILENO);

// Reads whatever is waiting on the keyboard without blocking, and tells
// whether the Escape key was pressed: an Escape byte (0x1B) that no other
// byte follows within a few milliseconds. An arrow key, a function key or
// Alt with a key send Escape followed by more bytes at once, and are not
// Escape. End of input, or no input, is never Escape; after the end of input
// nothing more is read.
bool escapePressed();

// Puts the terminal back as it was, if this program changed it and is in the
// foreground; the keyboard is not read any more.
void endKeyboard();

// Async-signal-safe: endKeyboard's putting back, for a program that ends at
// once or crashes.
void restoreTerminalAtOnce();
