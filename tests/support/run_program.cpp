/*
 * Runs a program as a child with its standard streams on pipes, or its input on a pseudo-terminal,
 * and gathers what it wrote and how it ended. runProgram sets up the descriptors, forks, lets the
 * child apply the options before execv, and then loops in the parent over output, signals, the
 * watch callback and the timeout until both outputs close. Only after that does it reap the child
 * and release the input, the terminal and any copied programs.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// An empty MIRASYNTH_TEST_BIN_DIR counts as unset.
std::string builtProgram(const std::string& name)
{
    const char* other = std::getenv("MIRASYNTH_TEST_BIN_DIR");
    return std::string(other && *other ? other : MIRASYNTH_BIN_DIR) + "/" + name;
}

static void setEnvEntry(const std::string& entry)
{
    // Split at the first equals sign, so "A=b=c" gives A the value "b=c"; an entry without one
    // removes the variable.
    auto eq = entry.find('=');
    if (eq == std::string::npos) unsetenv(entry.c_str());
    else setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
}

// A copy of the program that user 65534 can run whatever the folder it was
// built in (a checkout under /root, say), with the render worker it starts
// from its own folder. The project's libraries are linked in statically, so
// the copies run on their own. Returns the copies' folder.
static std::string copyForNobody(const std::string& path, std::string& copy)
{
    char folder[] = "/tmp/mirasynth-program-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the folder for its owner alone (0700), and user 65534 must be able to enter it
    // to reach the copies.
    chmod(folder, 0755);
    copy = std::string(folder) + "/" + std::filesystem::path(path).filename().string();
    std::filesystem::copy_file(path, copy);
    chmod(copy.c_str(), 0755);
    const auto worker = std::filesystem::path(path).parent_path() / "mirasynth-render-worker";
    if (std::filesystem::exists(worker)) {
        const std::string workerCopy = std::string(folder) + "/mirasynth-render-worker";
        std::filesystem::copy_file(worker, workerCopy);
        chmod(workerCopy.c_str(), 0755);
    }
    return folder;
}

ProgramRun runProgram(const std::string& givenPath, const std::vector<std::string>& args,
                      const ProgramOptions& options)
{
    std::string path = givenPath, copyFolder;
    if (options.asNobody && geteuid() == 0) copyFolder = copyForNobody(givenPath, path);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    // With a terminal, inPipe[0] is its slave side (the child's standard input)
    // and inPipe[1] its master side, where the test types.
    struct termios startMode{};
    if (options.inputIsTerminal) {
        inPipe[1] = posix_openpt(O_RDWR | O_NOCTTY);
        if (inPipe[1] < 0 || grantpt(inPipe[1]) || unlockpt(inPipe[1])) throw std::runtime_error("no pty");
        inPipe[0] = open(ptsname(inPipe[1]), O_RDWR | O_NOCTTY);
        if (inPipe[0] < 0 || tcgetattr(inPipe[0], &startMode)) throw std::runtime_error("no pty slave");
    } else if (pipe(inPipe)) {
        throw std::runtime_error("pipe failed");
    }

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (options.closeInput) close(0);
        // An ignored signal stays ignored across execv, and this process ignores SIGPIPE from its
        // first run on, so the default is put back. ignoredSignals comes after and may still name
        // SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        for (int sig : options.ignoredSignals) signal(sig, SIG_IGN);
        if (options.ownProcessGroup) setpgid(0, 0);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        for (const auto& e : options.env) setEnvEntry(e);
        if (options.fileSizeLimit >= 0) {
            struct rlimit lim{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // Groups and gid go first, since setuid gives up the right to change them. The working
        // folder was entered above, still with root's rights.
        if (options.asNobody && geteuid() == 0) {
            if (setgroups(0, nullptr) || setgid(65534) || setuid(65534)) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // 127 means execv failed, 126 that the folder or the user could not be changed. _exit
        // leaves alone the stdio buffers copied from the parent.
        _exit(127);
    }
    if (options.ownProcessGroup) setpgid(pid, pid);   // the child does it too; whichever comes first
    // The slave side stays open here so that its mode can still be read once the child is gone.
    const int terminalFd = options.inputIsTerminal ? inPipe[0] : -1;
    if (terminalFd < 0) close(inPipe[0]);
    // While this process held a write end, the reads below would never come to end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    // Feed the input; it is small, so one write does not block on a live reader.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) {
        ssize_t ignored = write(inPipe[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    int inFd = inPipe[1];
    // A terminal stays open: closing the master would hang up the child's input.
    if (!options.keepInputOpen && !options.inputIsTerminal) { close(inFd); inFd = -1; }

    ProgramRun run;
    auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    bool outOpen = true, errOpen = true;
    // A pipe ends only when the last process holding its write end closes it, so children of the
    // program that still hold one keep the loop going too.
    while (outOpen || errOpen) {
        struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 50);
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? outOpen : errOpen;
            // A hang-up can come with bytes still in the pipe, so reading goes on until read gives
            // 0.
            if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) open = false;
            else (i == 0 ? run.out : run.err).append(buf, size_t(n));
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
        // The search covers all output so far, so a text split over two reads is still found.
        // Whichever condition comes first sends the signal, once.
        bool due = (options.signalAfterMs >= 0 && elapsed >= options.signalAfterMs) ||
                   (!options.signalWhenOutputHas.empty() &&
                    run.out.find(options.signalWhenOutputHas) != std::string::npos);
        if (!signalled && due) {
            kill(pid, options.signalToSend);
            signalled = true;
        }
        if (options.watch) options.watch(pid, run.out);
        if (elapsed > options.timeoutSeconds * 1000L) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (terminalFd >= 0) {
        struct termios endMode{};
        run.terminalRestored = tcgetattr(terminalFd, &endMode) == 0 &&
                               endMode.c_iflag == startMode.c_iflag && endMode.c_oflag == startMode.c_oflag &&
                               endMode.c_cflag == startMode.c_cflag && endMode.c_lflag == startMode.c_lflag &&
                               std::memcmp(endMode.c_cc, startMode.c_cc, sizeof endMode.c_cc) == 0;
        close(terminalFd);
    }
    // Closed only after the wait, so a program run with keepInputOpen meets no end of input from
    // here while it lives.
    if (inFd >= 0) close(inFd);
    if (!copyFolder.empty()) std::filesystem::remove_all(copyFolder);
    // A program ended by the timeout's SIGKILL (9) gives exitStatus 137 and endedBySignal 9; one
    // that exits with code 3 gives 3 and 0.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.endedBySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

ProgramRun runOrFail(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options)
{
    ProgramRun run = runProgram(program, args, options);
    // A failed EXPECT does not leave the function, so the caller still gets the run.
    EXPECT_EQ(0, run.exitStatus) << program << ": " << run.out << run.err;
    return run;
}

std::string withoutPlan(const std::string& err)
{
    std::string rest;
    size_t from = 0;
    while (from < err.size()) {
        const size_t end = err.find('\n', from);
        const size_t next = end == std::string::npos ? err.size() : end + 1;
        // A line is kept together with its newline, and a last line without one as it stands, so
        // what remains is byte for byte what was written.
        if (err.compare(from, std::strlen(PLAN_LINE_START), PLAN_LINE_START) != 0) rest += err.substr(from, next - from);
        from = next;
    }
    return rest;
}
