/*
 * Runs the start-up steps in order, reading the arguments last.
 */
#include "program_start.h"

#include <cstdio>

#include "interrupts.h"
#include "notices.h"

int beginProgram(const ProgramUsage& usage, int argc, char** argv, std::vector<const char*>& operands)
{
    startProgram();
    setNoticeHandler(sayNotice);
    // setvbuf must come before any output on the stream.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return readArguments(usage, argc, argv, operands);
}
