/*
 * Forks a child that writes one byte to a pipe when its work is done and then sleeps, so that the
 * parent returns only once the child holds what it took.
 */
#include "held_child.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

pid_t holdInChild(const std::function<void()>& body)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        body();
        if (write(ready[1], "r", 1) != 1) _exit(2);
        for (;;) pause();
    }
    // With the parent's write end closed, a child that ends in body gives end of file here instead
    // of an endless wait.
    close(ready[1]);
    char byte = 0;
    const bool isReady = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child > 0 && !isReady) waitpid(child, nullptr, 0);
    return isReady ? child : -1;
}

void killHeldChild(pid_t child)
{
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

std::string hostName()
{
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}
