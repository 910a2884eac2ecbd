// The fixed speech script and the file the speech phase writes.
#pragma once

// The words to speak with their timing, in SAPI 5 markup: silences in
// milliseconds, and pitch and rate elements that are never closed.
extern const char speechScript[];

// The speech file's name, SPEECH_FILE_NAME, is with the other files' names.
#include "file_names.h"
