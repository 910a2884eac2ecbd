// How every program starts and how it is interrupted, the same in all of
// them.
//
// The stop signals are SIGINT, SIGTERM, SIGHUP and SIGQUIT; one that was
// ignored when the program started (nohup, a background job of a script)
// stays ignored. A stop signal is a request to stop. Signals that come
// within a second of the first are the same request (timeout(1) signals the
// program and then its whole process group; a key pressed twice in a hurry
// means the same as once). How the first request is met depends on the
// program's mode:
//   END_AT_ONCE     the program ends at once (below);
//   END_AFTER_STEP  interruptSignal() tells the program, which ends after the
//                   step it is in, keeping what it has done; a request that
//                   comes later than a second after the first ends it at once.
// Ending at once runs the end hooks that modules registered (addEndHook),
// stage by stage: what writes the program's files is stopped (its
// children), then what is unfinished is removed (its temporary files), then
// the console is put back (the terminal); then the program ends by the
// signal. Work that must not be cut off halfway holds that back until it is
// done (holdSuddenEnd).
//
// Every interrupted program ends by its signal once it has cleaned up, as
// shells expect (a shell shows status 128 + N): endBySignal.
#pragma once

#include <csignal>

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Called first by every program's main: keeps standard input, output and
// error open (on /dev/null if closed), so that no pipe or file takes their
// numbers; handles SIGCHLD by default (a launcher may have ignored it, and a
// child could then not be waited for); ignores SIGXFSZ (a file too large for
// its limit then fails its write, which is reported); remembers which
// signals were ignored at the start; catches the stop signals in the
// END_AT_ONCE mode; and has crash signals put the terminal back first.
void startProgram();

// Async-signal-safe. Whether `sig` was ignored when the program started.
bool wasIgnoredAtStart(int sig);

// The stages of ending at once, in the order they run. A crash runs only
// RESTORE_CONSOLE before it takes its course.
enum class EndStage { STOP_WORK, REMOVE_UNFINISHED, RESTORE_CONSOLE };
constexpr int END_STAGES = 3;

// An end hook is async-signal-safe and returns whether it removed anything
// unfinished, which makes ending at once say its notice
// (setSuddenEndNotice).
using EndHook = bool (*)();

// Registers `hook` to run when the program ends at once, in `stage`.
// Registering the same hook again changes nothing; a stage holds up to
// four hooks. Safe to call while a handler may run.
void addEndHook(EndStage stage, EndHook hook);

enum class InterruptMode { END_AT_ONCE, END_AFTER_STEP };
void setInterruptMode(InterruptMode mode);

// The stop signal of the first request, or 0.
int interruptSignal();

// Between these two, ending at once waits until the release: for work that
// must not be cut off halfway, such as writing a file and putting it in
// place. Holds nest.
void holdSuddenEnd();
void releaseSuddenEnd();

// What ending at once says when a hook removed an unfinished file of the
// program's: `out` on standard output, then `err` on standard error (either
// may be nullptr). Both must live as long as the program.
void setSuddenEndNotice(const char* out, const char* err);

// Ignores SIGPIPE, unless a launcher made it ignored already: a write into
// the pipe of a child that has ended then fails, and is reported, instead of
// ending this program.
void ignoreBrokenPipes();

// Ends the program by `sig`, with its default action (no core file for
// SIGQUIT: this is no crash). For the end of a program that was interrupted
// and has cleaned up.
[[noreturn]] void endBySignal(int sig);

// A main whose work may be interrupted returns endProgram(status), where
// status is an exit status, or interruptedBy(sig) once the work has cleaned
// up after an interrupt: the program then ends by that signal.
constexpr int interruptedBy(int sig) { return -sig; }
int endProgram(int status);
