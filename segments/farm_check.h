// The farm's check of its hosts: each host of a hosts file (GNU parallel's
// sshloginfile) is asked once, as parallel runs the segments there
// (mirasynth-segment --check), and from what each answered the farm decides
// how it stands against the folder's renderer, which kind of host fixes the
// renderer of a folder that has none (the kind that most job slots share,
// the first host's among equals), each host's job slots and plan, and the
// least memory a host must have free before a segment starts there.
//
// The script asks; what each host answered is a folder of the work folder
// (probeFolders): "line" (its hosts line, as parallel's sshloginfile),
// "command" (the check's words, each ending in a NUL, but its --check or
// --fix-renderer), and once asked "joblog" (parallel's job log: the exit
// status), "out" (the check's "name: value" lines) and "err".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "farm_hosts.h"
#include "farm_run.h"
#include "folder_renderer.h"
#include "problem.h"
#include "record_text.h"

// How a host stands, by the exit status of its check (HOST_ENDINGS).
enum class HostStanding {
    LIKE,          // it makes like the folder's renderer, or the folder has none yet
    UNLIKE,        // it makes otherwise (mirasynth-segment's EXIT_UNLIKE_HOST)
    UNREACHABLE,   // SSH cannot reach it
    MISSING,       // it has no mirasynth-segment
    OLDER,         // its mirasynth-segment has no --check (an earlier version)
    FAILED,        // anything else: its renderer or encoder does not open
};

// ssh's status when it cannot reach the host, and env's (and a shell's) for
// a program it cannot find.
constexpr int EXIT_SSH_FAILED = 255;
constexpr int EXIT_NOT_FOUND = 127;

// The exit statuses of a host's check and what each says of the host; any
// other (or none) is FAILED.
struct HostEnding {
    int status;
    HostStanding standing;
};
constexpr HostEnding HOST_ENDINGS[] = {
    {EXIT_DONE, HostStanding::LIKE},
    {EXIT_UNLIKE_HOST, HostStanding::UNLIKE},
    {EXIT_SSH_FAILED, HostStanding::UNREACHABLE},
    {EXIT_NOT_FOUND, HostStanding::MISSING},
    {EXIT_WRONG_ARGUMENTS, HostStanding::OLDER},
};

// "like", "unlike", "unreachable", "missing", "older", "failed".
const char* hostStandingText(HostStanding standing);

// What a host's check left in its folder.
struct HostProbe {
    std::string line;   // its hosts line
    int status = -1;    // the check's exit status by parallel's job log; -1 none
    std::string out;
    std::string err;
};

// A host's answers, read.
struct HostAnswer {
    std::string line;                 // its hosts line
    int count = 0;                    // the line's "N/" (its job slots); 0 none
    HostStanding standing = HostStanding::FAILED;
    std::string why;                  // for a host left out: why, as said after "left out: LINE: "
    std::vector<TextField> fields;    // its check's answers: host, program, cores, slots, kind, folder...
    int slots = 0;                    // its job slots: the line's count, else as many as fit there
    int workers = 0;                  // the plan of each of its segments
    int threads = 0;
    uint64_t needsMib = 0;            // the memory each needs there
};

// The value of the host's answer `name`; "" where it gave none.
std::string answerOf(const HostAnswer& host, const char* name);

// The line's "N/" count, 0 where it has none, and the line without it, the
// login GNU parallel runs the host's jobs under (PARALLEL_SSHLOGIN).
int lineCount(const std::string& line);
std::string lineLogin(const std::string& line);

// The host's standing and answers from what its check left: its exit
// status, its "name: value" lines read strictly (record_text.h), and for a
// host left out, why from the last line of its standard error (the first for
// an earlier version, which shows its usage). A host whose check ended well
// but whose answers cannot be read failed.
HostAnswer readHostAnswer(const HostProbe& probe);

// The hosts of a hosts file's text: its lines with what follows a "#" left
// out, but those that hold nothing else.
std::vector<std::string> hostsFileLines(const std::string& text);

// The work folder's folders of the hosts, "WORK/0" and on, one a host.
std::vector<std::string> probeFolders(const std::string& work);

// Lays out a folder for each line in `work` (made if missing): "line" and
// "command" (checkCommand with the line's count).
Problem layOutProbes(const FarmRun& run, const std::vector<std::string>& lines, const std::string& work);

// What a host's check left in `folder`: its line, the exit status from
// parallel's job log (the seventh column of its second line), its output
// and its standard error.
HostProbe readHostProbe(const std::string& folder);

// The failure of the host that was to fix the folder's renderer, from what
// its --fix-renderer left: none where it ended well.
FarmProblem fixProblem(const HostProbe& probe);

// Where no host that answered finds the folder's renderer fixed ("folder:
// unfixed"), the host of the kind that most job slots share, the first
// host's among equals: its index; -1 where the folder has a renderer or no
// host answered.
int chooseFixer(const std::vector<HostAnswer>& hosts);

// The check's outcome: the table and the lines after it, for standard
// error; the hosts that make like the renderer (the folder's, or that of
// the host `fixedBy` would fix), as parallel's sshloginfile with their
// slots and as the farm's plan of its hosts; the most memory a segment needs
// on any of them.
struct HostCheck {
    std::string text;
    std::string likeLines;
    std::vector<FarmHost> plans;
    uint64_t memfreeMib = 0;
    FarmProblem problem;   // no host makes like it
};

// `folder` is the folder's renderer, nullptr where it has none (or it
// cannot be read); `fixedBy` the index of the host whose renderer the first
// segment would fix, or -1.
HostCheck checkHosts(const FarmRun& run, std::vector<HostAnswer> hosts, int fixedBy, const RendererRecord* folder);
