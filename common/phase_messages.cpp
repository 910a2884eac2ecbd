#include "phase_messages.h"

#include <cstdio>

void sayPhase(const char* message)
{
    std::fputs(message, stdout);
}
