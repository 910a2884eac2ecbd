#include "problem.h"

#include <cstdio>

int reportProblem(const Problem& problem, int status)
{
    std::fprintf(stderr, "mirasynth: %s\n", problem.what.c_str());
    return status;
}

void sayNotice(const std::string& text)
{
    std::fprintf(stderr, "mirasynth: %s\n", text.c_str());
}
