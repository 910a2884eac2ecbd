// An interactive bash with job control on a pseudo-terminal of its own, as a
// user's terminal runs it: for tests of programs run in the foreground, put
// in the background with Ctrl-Z and "bg", or run with the terminal's
// settings changed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ShellSession {
    pid_t pid = -1;
    int terminal = -1;     // the pseudo-terminal's master side: what the user types and sees
    std::string screen;    // everything the terminal has shown so far
};

// Starts bash in `workDir` with "NAME=value" entries added to its environment.
ShellSession startShell(const std::string& workDir, const std::vector<std::string>& env = {});

// Types `keys` as a user would ("\x03" is Ctrl-C, "\x1a" Ctrl-Z).
void typeKeys(ShellSession& shell, const std::string& keys);

// Waits until the screen shows `text` after position `from`, for at most
// `seconds`; returns whether it did.
bool waitForScreen(ShellSession& shell, const std::string& text, double seconds, size_t from = 0);

// Ends the shell and whatever it still runs.
void endShell(ShellSession& shell);
