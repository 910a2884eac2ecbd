// A child process that does something, such as taking a lock, and then
// holds on to it until the test kills it: the other program of a test of
// two programs meeting over one folder.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Forks a child that runs `body` and then waits to be killed. Returns its
// pid once `body` is done, or -1 if the child ended in `body` (which _exits
// with a status of its own on failure).
pid_t holdInChild(const std::function<void()>& body);

// Kills the child outright (SIGKILL), as a crash or an out-of-memory kill
// would, and reaps it.
void killHeldChild(pid_t child);

// This host's name, as a lock's holder is named by it.
std::string hostName();
