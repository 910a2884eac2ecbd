// Answers of slow questions a program asks of its host (how its renderer
// draws, which encoder it has), kept between runs in the user's cache
// folder: $XDG_CACHE_HOME/mirasynth, else ~/.cache/mirasynth. An answer is
// kept with its key, the text of everything it depends on (the program's
// own digest, the libraries loaded, the settings read), and is recalled only
// for the very same key, so a change to any of them asks again. Removing
// the folder is always safe: the answers are found again.
//
// The cache never fails a program: a folder that cannot be read or written
// only means asking again.
#pragma once

#include <string>

// The folder of `kind`'s answers ("fingerprints"), or "" where there is no
// cache folder (neither XDG_CACHE_HOME nor HOME is set to an absolute path).
std::string answerFolder(const std::string& kind);

// The answer kept for `key` into `answer`; false if none is kept, or the
// file kept holds another key or no answer (keptAnswer).
bool recallAnswer(const std::string& kind, const std::string& key, std::string& answer);

// The answer that the text of a kept answer's file holds for `key`: "" when
// it holds another key, is cut short, or its answer is empty, more than one
// line or holds a byte that is no text (a control byte or DEL).
std::string keptAnswer(const std::string& text, const std::string& key);

// Keeps `answer` (one line of text) for `key`, replacing what was kept, put in place
// whole or not at all.
void keepAnswer(const std::string& kind, const std::string& key, const std::string& answer);
