// A lock file: one run at a time in a folder (or of a job), among the
// programs of this host and of every host that shares the folder, on NFS
// too. The lock is a write lock over the whole file (file_locks.h); the file
// says who holds it, for the one that finds it in use.
#pragma once

#include <string>

#include "problem.h"

struct LockFile {
    std::string path;
    int fd = -1;   // open, and so holding the lock, until releaseLockFile
};

// Takes the lock on the file at `path` without waiting. The file is made if
// missing (mode 0666 less the umask) and is never removed: a lock file
// removed while another program opens it would let two hold "the" lock. It
// must be a regular file; a link is not followed. Once the lock is taken,
// the file says who holds it in one line, "PID HOST", in place of what was
// there. When another program holds it, the Problem names that program from
// its line: "<path> is in use by process 1234 on host render1" ("by another
// program" when the line is missing or unreadable). Any other failure is a
// Problem "cannot lock <path>: <why>", never taken for "in use".
Problem takeLockFile(LockFile& lock, const std::string& path);

// Empties the file and lets go of the lock. Does nothing the second time.
// A program that dies lets go of its lock too, with its line left behind
// for the next holder to replace.
void releaseLockFile(LockFile& lock);
