/*
 * Runs an interactive bash on a pseudo-terminal and lets a test type into it and wait for what it
 * shows. The terminal is read only inside waitForScreen, which adds to the stored screen text, so
 * output goes unseen until a test waits for something. endShell has to be called explicitly, as
 * the session has no destructor.
 */
#include "shell_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

ShellSession startShell(const std::string& workDir, const std::vector<std::string>& env)
{
    ShellSession shell;
    struct winsize size = {40, 160, 0, 0};
    shell.pid = forkpty(&shell.terminal, nullptr, nullptr, &size);
    if (shell.pid < 0) throw std::runtime_error("forkpty failed");
    if (shell.pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(126);
        // Ignored signals and the blocked mask survive exec, so both are reset or the shell's jobs
        // would inherit the test program's.
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
        // Set after the caller's entries, so that the prompt is the one startShell waits for.
        setenv("PS1", "shell$ ", 1);
        setenv("TERM", "dumb", 1);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitForScreen(shell, "shell$ ", 10);
    return shell;
}

void typeKeys(ShellSession& shell, const std::string& keys)
{
    ssize_t ignored = write(shell.terminal, keys.data(), keys.size());
    (void)ignored;
}

bool waitForScreen(ShellSession& shell, const std::string& text, double seconds, size_t from)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Text already on the screen returns at once. To wait for new output, pass the screen's
        // size from before the keys were typed as the start position.
        if (shell.screen.find(text, from) != std::string::npos) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd ready = {shell.terminal, POLLIN, 0};
        if (poll(&ready, 1, int(std::min<long long>(left.count(), 100))) <= 0) continue;
        char part[4096];
        const ssize_t got = read(shell.terminal, part, sizeof part);
        if (got <= 0) return shell.screen.find(text, from) != std::string::npos;
        shell.screen.append(part, size_t(got));
    }
}

void endShell(ShellSession& shell)
{
    if (shell.pid > 0) {
        // bash leads a session of its own; its jobs have groups of their own in it.
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc)) {
                const pid_t pid = pid_t(std::atoi(entry->d_name));
                // Job control gives each job its own process group, so the jobs are found by
                // session instead.
                if (pid > 0 && getsid(pid) == shell.pid) kill(pid, SIGKILL);
            }
            closedir(proc);
        }
        kill(shell.pid, SIGKILL);
        waitpid(shell.pid, nullptr, 0);
    }
    if (shell.terminal >= 0) close(shell.terminal);
    // A second call then does nothing.
    shell.pid = shell.terminal = -1;
}
