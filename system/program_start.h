// What every program does first.
#pragma once

#include <vector>

#include "program_options.h"

// Starts the program (startProgram: its standard descriptors and signals),
// has notices said on standard error ("mirasynth: removed ..."), makes
// standard output unbuffered, so that progress and messages appear as they
// happen, each in one piece, and reads the arguments against the usage's
// options (readArguments), the operands into `operands`. Returns -1 when
// the program should go on, else its exit status.
int beginProgram(const ProgramUsage& usage, int argc, char** argv, std::vector<const char*>& operands);
