// What went wrong, and how a program ends. A function that can fail returns
// a Problem saying what went wrong in the user's words; it prints nothing.
// The program's main says it once, as "mirasynth: <what>", and ends with
// one of the exit statuses below.
#pragma once

#include <string>

struct [[nodiscard]] Problem {
    std::string what;   // empty: nothing went wrong

    explicit operator bool() const { return !what.empty(); }
};

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;             // a Problem, said on standard error
constexpr int EXIT_WRONG_ARGUMENTS = 2;    // said with the usage
// An interrupted program ends by its signal, after its clean-up (endBySignal).

// Prints "mirasynth: <what>" and a line end on standard error; returns
// `status`.
int reportProblem(const Problem& problem, int status = EXIT_FAILED);

// Prints "mirasynth: <text>" and a line end on standard error: something a
// program did on the user's behalf that is no failure.
void sayNotice(const std::string& text);
