// What a capture must not leave behind if it has to end at once: its child
// processes (the encoder, the render workers) and the temporary files the
// encoder writes. Kept in fixed tables that a signal handler can walk.
#pragma once

#include <sys/types.h>

// Children that endAtOnce ends. At most SUDDEN_END_CHILDREN at a time.
constexpr int SUDDEN_END_CHILDREN = 72;
void trackChild(pid_t pid);
void untrackChild(pid_t pid);

// Paths that endAtOnce removes: a file, or an empty folder, at most
// SUDDEN_END_PATHS of them. Files are removed before folders.
constexpr int SUDDEN_END_PATHS = 4;
void trackTemporaryPath(const char* path, bool folder);
void untrackTemporaryPath(const char* path);

// Async-signal-safe. Sends SIGKILL to the child and to its process group,
// which holds whatever it started itself.
void killChild(pid_t pid);

// Async-signal-safe. Ends every tracked child (killChild) and waits for it,
// then removes the tracked files and folders.
void endAtOnce();
