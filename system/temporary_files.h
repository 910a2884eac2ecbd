// Files put in place only when they are finished.
//
// Every file a program finishes (the music and speech files, the video, the
// movie) is written under a temporary name in the folder it goes to,
// ".NAME.XXXXXX", and renamed to NAME only when complete, its data and then
// the folder flushed to disk, so that neither a failure nor a crash ever
// leaves an empty or cut file under NAME: the earlier file stays until then.
// A temporary is removed on every ending: by its program on a failure, by
// ending at once on an interrupt (an end hook of the interrupts), and, when its
// program was killed outright, by the next program that writes NAME in
// that folder.
//
// A temporary is locked for as long as its program lives, with a lock that
// holds across the hosts of a network file system (file_locks.h); one that
// nobody holds is a leftover. No lock on the folder is needed: a temporary
// is made and locked under another name before it takes its own
// (temporary_entries.h), so that two programs writing in one folder, on one
// host or on two, never take each other's temporary for a leftover.
// findTemporaries (temporary_leftovers.h) says which are which.
#pragma once

#include <string>

#include "problem.h"
#include "temporary_entries.h"

struct Temporary {
    TemporaryKind kind = TemporaryKind::FILE;
    std::string folder;      // the folder the file goes to, as given
    std::string finalName;   // the file's name there
    std::string name;        // the temporary's name there, ".NAME.XXXXXX"
    int folderFd = -1;       // the folder
    int fd = -1;             // the temporary file (read and write) or folder
    int lockFd = -1;         // what holds its lock: fd itself, or the folder's lock file
};

// Makes a temporary for `finalName` in `folder`, first removing the leftovers
// of killed programs for that name, each with a notice (passNotice)
// "removed <name>, <leftover>" (e.g. "the unfinished video of a capture that
// was killed").
// On failure the Problem says why (the error's text), for the caller to say
// what it could not write.
Problem createTemporary(Temporary& temporary, const std::string& folder, const std::string& finalName,
                        TemporaryKind kind, const std::string& leftover);

// The temporary's path, or with FOLDER the path of the file inside it.
std::string temporaryPath(const Temporary& temporary);

// Puts the finished file in place as `finalName` in its folder, replacing any
// file of that name: flushes the file's data to disk, gives it the usual mode
// (0666 less the umask) if it is the temporary file itself, renames it and
// flushes the folder. A FOLDER temporary is then removed, with its lock
// file. Refuses a name that no longer leads to the temporary (swapped by
// someone else in a shared folder). Ending at once waits meanwhile. On failure the temporary is still
// there, for discardTemporary, and the Problem says why.
Problem commitTemporary(Temporary& temporary);

// As commitTemporary, for a FILE temporary, but never over another file: a
// file already named `finalName` stays, and so does the temporary, for
// discardTemporary; `taken` then says so. The link that names it is made at
// once or not at all, on a network file system too: of two programs on two
// hosts, one puts its file in place.
struct UnlessTaken {
    Problem problem;
    bool taken = false;   // another file has the name: the temporary stays
};
UnlessTaken commitTemporaryUnlessTaken(Temporary& temporary);

// Removes the temporary and what it holds, if there is one; for every path
// that does not put it in place. Does nothing the second time.
void discardTemporary(Temporary& temporary);
