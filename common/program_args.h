// The command-line manners every program of the project shares: --help (or
// -h) prints the usage to standard output and exits 0; an unknown option or
// a surplus argument prints one line naming it, then the usage, to standard
// error and exits 2. An argument beginning with "-" is always an option,
// never a file name.
#pragma once

#include <string>

#include "picture_format.h"
#include "problem.h"

struct ProgramUsage {
    const char* name;   // the program's name, as it begins its messages
    const char* text;   // the whole usage: "usage: ...", what it does, its options, its exit statuses
};

// How the usage of every program that takes --size describes it.
#define SIZE_OPTION_USAGE                                                             \
    "  --size WxH   the picture's size in pixels (default 1920x1080): 64x64 up to\n"   \
    "               7680x4320, any aspect ratio (the picture keeps its width and\n"    \
    "               shows more or less above and below); the web movie needs even\n"   \
    "               numbers for its 4:2:0 colours\n"

bool isHelpOption(const char* arg);
bool isOption(const char* arg);

// Prints the usage to standard output; returns 0, the exit status.
int showUsage(const ProgramUsage& usage);

// Prints "<name>: <problem>" and the usage to standard error; returns 2, the
// exit status.
int refuseArguments(const ProgramUsage& usage, const std::string& problem);

// A whole number from `low` to `high`, digits only: no sign, no spaces.
bool parseWholeNumber(const char* text, long low, long high, int& value);

// The problem with an argument that is not taken: "unknown option --x" or
// "unexpected argument x".
std::string unknownArgument(const char* arg);

// At argv[i], "--size": reads the size that follows into `size` and moves i
// past it. Returns -1 when there is none there, 0 when it was read, else the
// exit status after refusing it. Given twice, it is refused.
int readSizeOption(const ProgramUsage& usage, int argc, char** argv, int& i, FrameSize& size, bool& sizeGiven);

// The arguments of a program that takes --help, at most one `flag` (none
// when nullptr), at most one path (none when `path` is nullptr) and, when
// `size` is given, --size WxH. Sets `*flagGiven`, `*path` and `*size` when
// they are given. Returns -1 when the program should go on, else its exit
// status after the usage was shown or the arguments refused.
int readArguments(const ProgramUsage& usage, int argc, char** argv, const char** path,
                  const char* flag = nullptr, bool* flagGiven = nullptr, FrameSize* size = nullptr);
