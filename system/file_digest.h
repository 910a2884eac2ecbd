// The SHA-256 of a file's bytes, for the records that say what a file holds.
#pragma once

#include <string>

#include "problem.h"

// The SHA-256 of the file at `path`. The Problem says why it cannot be read.
Problem fileDigest(const std::string& path, std::string& digest);

// The SHA-256 of what the open file `fd` holds, read from its start
// whatever its offset. The Problem says why it cannot be read.
Problem descriptorDigest(int fd, std::string& digest);
