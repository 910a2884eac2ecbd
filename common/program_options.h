// The command-line manners every program of the project shares, from one
// table of options per program.
//
// Each option is one row: its name, what its value is (none for a flag),
// how its value is read and where it goes, its lines of help, and whether it
// may be given again. One reader walks the arguments against the table:
// --help (or -h) prints the usage to standard output and exits 0; --version
// prints "<name> <version> (commit <commit>)" and exits 0, with --verbose
// followed by what decides the bytes the program writes; an unknown
// option, an option given twice, a value that is missing or wrong print one
// line naming it, then the usage, to standard error and exit 2. An argument
// beginning with "-" is always an option, never a file name or a value
// (except after the first operand of a program that runs a command:
// operandsEndOptions); the other arguments are the program's operands,
// which it checks itself and refuses the same way (refuseArguments).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"

// Reads an option's value from `text` into `into`; the Problem says why the
// text is no such value.
using ReadValue = Problem (*)(const char* text, void* into);

struct ProgramOption {
    const char* name;        // "--size"
    const char* value;       // what the value is, as "option --size needs a size WIDTHxHEIGHT" says it; nullptr: a flag
    ReadValue read;          // reads the value into `into`; for a flag, `into` is a bool set when it is given
    void* into;
    const char* help;        // its lines in the usage, each beginning "  --size WxH"
    bool repeats = false;    // may be given again, each value read in turn; otherwise refused
};

struct ProgramUsage {
    const char* name;                        // the program's name, as it begins its messages
    const char* about;                       // "usage: ..." and what the program does, up to its options
    std::span<const ProgramOption> options;  // -h and --help come after them
    const char* tail;                        // after the options: environment, exit statuses
    // Options beginning with this go to the operands as they are, for a
    // library that reads its own (Google Benchmark's "--benchmark_").
    const char* passedOn = nullptr;
    // For --version --verbose: lines that say what decides the bytes the
    // program writes (the renderer, the encoder), each ending in a line end;
    // nullptr where nothing outside the program does.
    std::string (*versions)() = nullptr;
    // Every argument after the first operand is an operand too, even one
    // beginning with "-": for a program that runs a command with its own
    // arguments.
    bool operandsEndOptions = false;
};

// The whole usage: `about`, "Options:", each option's help, --help and
// --version, then `tail`.
std::string usageText(const ProgramUsage& usage);

// Reads argv against the usage's options, setting each option given and
// putting the operands into `operands`, in order. Returns -1 when the
// program should go on, else its exit status: 0 after showing the usage for
// --help or the version for --version, 2 after refusing the arguments.
int readArguments(const ProgramUsage& usage, int argc, char** argv, std::vector<const char*>& operands);

// Prints "<name>: <problem>" and the usage to standard error; returns 2, the
// exit status.
int refuseArguments(const ProgramUsage& usage, const std::string& problem);

// Value readers for the options every program may have.
Problem readSizeValue(const char* text, void* into);   // into a FrameSize
Problem readTextValue(const char* text, void* into);   // into a std::string

// How the usage of every program that takes --size describes it.
#define SIZE_OPTION_USAGE                                                             \
    "  --size WxH   the picture's size in pixels (default 1920x1080): 64x64 up to\n"   \
    "               7680x4320, any aspect ratio (the picture keeps its width and\n"    \
    "               shows more or less above and below); the web movie needs even\n"   \
    "               numbers for its 4:2:0 colours\n"

// The --size row, with `help` for its lines.
constexpr ProgramOption sizeOption(FrameSize* size, const char* help = SIZE_OPTION_USAGE)
{
    return {"--size", "a size WIDTHxHEIGHT", readSizeValue, size, help};
}

// The --out row of a program that writes files into a folder, with `help`
// for its lines.
constexpr ProgramOption outOption(std::string* folder, const char* help)
{
    return {"--out", "a folder", readTextValue, folder, help};
}

// Where a program that takes --out DIR, or the same as its one operand,
// writes: the operand when it is given (a folder, or for a program that
// writes one file, that file's path; `operandWhat` names it, "DIR" or
// "the file as PATH"), else DIR/`file` (or the current folder's `file`;
// with `file` nullptr, DIR or "."). Returns -1 to go on, else the exit status
// after refusing both given, a second operand or an empty name.
int choosePlace(const ProgramUsage& usage, const std::vector<const char*>& operands, const std::string& outDir,
                const char* file, const char* operandWhat, std::string& place);

// A whole number from `low` to `high`, digits only: no sign, no spaces. The
// Problem says "not a whole number from <low> to <high>: <text>".
Problem parseWholeNumber(const char* text, long low, long high, int& value);

// Reads the environment variable `name`, a setting such as the number of
// render workers: `value` stays as it is when the variable is not set, else
// takes a whole number from `low` to `high`. The Problem names another value:
// "<name> must be a whole number from <low> to <high>, not "<text>"".
Problem readNumberSetting(const char* name, long low, long high, int& value);

// The problem with an argument that is not taken: "unknown option --x" or
// "unexpected argument x".
std::string unknownArgument(const char* arg);
