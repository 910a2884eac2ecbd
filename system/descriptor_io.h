// Reading and writing whole runs of bytes on a descriptor (a pipe, a file),
// going on after interrupted and partial calls.
#pragma once

#include <cstddef>
#include <string>

#include "problem.h"

// Async-signal-safe: writes all `size` bytes of `bytes` to `fd`. Returns 0,
// or the errno of the write that failed (EIO for a write that took nothing).
int writeAllBytes(int fd, const void* bytes, size_t size);

// writeAllBytes for everyone else: the Problem is the error's text ("Broken
// pipe").
Problem writeAll(int fd, const void* bytes, size_t size);

// Reads into `into` until `size` bytes came or the input ended or failed;
// returns how many came.
size_t readUpTo(int fd, void* into, size_t size);

// Appends everything `fd` still holds, up to its end, to `text`. The Problem
// is the error's text.
Problem readAll(int fd, std::string& text);
