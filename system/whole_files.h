// Small files read whole, and written whole or not at all.
#pragma once

#include <string>

#include "problem.h"

// The whole file at `path`. The Problem is the error's text.
Problem readTextFile(const std::string& path, std::string& text);

// Writes `text` as `name` in `folder`, put in place only when whole (a
// temporary, committed; `leftover` says what its temporary is, for the
// notice of a later program that finds it left by one that was killed).
// The Problem is the error's text.
Problem writeFileInPlace(const std::string& folder, const std::string& name, const std::string& text,
                         const std::string& leftover);
