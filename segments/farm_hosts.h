// The farm's plan of its hosts, for the segments GNU parallel runs: a line
// for each host, as the farm chose it from the host's check (how many
// segments at a time, and the render workers and encoder threads of each),
// so that every segment on a host renders with the same plan whatever the
// memory the others take meanwhile. A segment finds its host's line by
// the login GNU parallel runs it under (PARALLEL_SSHLOGIN, the line of
// parallel's sshloginfile without its count).
//
//   # mirasynth farm hosts: SLOTS WORKERS THREADS LOGIN
//   12 1 1 :
//   2 7 10 ssh -o ServerAliveInterval=15 render1
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"
#include "problem.h"

struct FarmHost {
    int slots = 1;       // segments at a time on the host
    int workers = 1;     // render workers of each (1: the segment draws its frames itself)
    int threads = 1;     // threads of each encoder
    std::string login;   // parallel's sshlogin without its count: ":" for this machine
};

// "farm_hosts_1920x1080.txt", the file of a farm at that size in its folder.
std::string farmHostsFileName(const FrameSize& size);

// The file's text: its heading line, then a line for each host.
std::string farmHostsText(const std::vector<FarmHost>& hosts);

// Reads the file's text. The Problem names the line that is no host's:
// "line 3: ..."; lines that begin with "#" and empty ones are skipped.
Problem parseFarmHosts(const std::string& text, std::vector<FarmHost>& hosts);

// The line of the file at `path` for the login in PARALLEL_SSHLOGIN. The
// Problem says that the file cannot be read or is damaged, that this runs
// under no GNU parallel, or that the file has no line for the login.
Problem farmHostHere(const std::string& path, FarmHost& host);
