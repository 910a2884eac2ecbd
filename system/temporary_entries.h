// What a temporary is in its folder, for the modules that make and remove
// temporaries (temporary_files.cpp) and that look for them
// (temporary_leftovers.cpp).
//
// A FILE temporary is the file ".NAME.XXXXXX" itself, locked (file_locks.h)
// through the descriptor its program writes with. A FOLDER temporary is the
// folder ".NAME.XXXXXX" holding the lock file ".lock", locked, and the file
// NAME once a child program has written it.
//
// Under that name, its locked name, a temporary is locked for as long as
// its program lives. It is made, and its lock taken, under its unlocked name
// ".NAME.XXXXXX~", and only then renamed; a folder goes back to its unlocked
// name before its lock file is removed. So a temporary under its locked name
// that nobody holds is a leftover. An entry under its unlocked name that
// nobody holds is being made or removed (its program holds it so for a few
// calls), or was left by a program killed just then: it is taken for a
// leftover only once it is UNSETTLED_SECONDS old, by the clock of the host
// that looks (hosts' clocks agree far better than that). A program held up
// that long there finds its entry gone or locked by another, and makes a new
// one.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

constexpr const char* FOLDER_LOCK_FILE = ".lock";
constexpr char UNLOCKED_MARK = '~';
constexpr long UNSETTLED_SECONDS = 3600;

enum class TemporaryKind {
    FILE,     // the file itself, mode 0600 until it is put in place
    FOLDER,   // a folder of mode 0700 in which another program writes the file
};

enum class TemporaryName { NONE, LOCKED, UNLOCKED };

// Whether `entry` is the locked or the unlocked name of a temporary for
// `finalName`: "." NAME "." and six letters or digits, then "~" for the
// unlocked one.
TemporaryName temporaryName(const char* entry, const std::string& finalName);

// The names in the folder `folderFd` of temporaries for `finalName`, of
// either form. Returns 0 or the errno of what failed.
int listTemporaries(int folderFd, const std::string& finalName, std::vector<std::string>& names);

// An entry opened to look at its lock.
struct OpenedEntry {
    bool folder = false;
    int fd = -1;       // the file, or the folder
    int lockFd = -1;   // what holds the lock: fd itself, or the folder's lock file (-1: the folder has none)
    struct stat info {};   // fd's, read after the lock file was looked for
};

// Opens the temporary `name` of the folder as it is (a regular file or a
// folder; a link is not followed): for taking its lock, read and write, or
// for testing it, read only. Returns 0, or ENOENT when it is gone, ENOTSUP
// when it is neither (no temporary), ESTALE when it changed while it was
// opened, or the errno of what failed. Whether it is a folder is set even
// then, once the entry was found.
int openEntry(int folderFd, const char* name, bool forTaking, OpenedEntry& entry);
void closeEntry(OpenedEntry& entry);

// Whether the entry is unsettled: younger than UNSETTLED_SECONDS.
bool isUnsettled(const OpenedEntry& entry);

// Whether `name` in the folder, and a folder's lock file, still lead to the
// files the entry has open.
bool stillNamed(int folderFd, const char* name, const OpenedEntry& entry);

// Async-signal-safe. Renames `from` to `to` in the folder unless `to` exists
// (EEXIST). Returns 0, or -1 with errno set.
int renameNoReplace(int folderFd, const char* from, const char* to);

// A temporary's entry as removeTemporaryEntry removes it.
struct EntryToRemove {
    int folderFd = -1;                    // the folder it is in
    const char* name = nullptr;           // its name there
    const char* unlockedName = nullptr;   // a folder's unlocked name, to go back to first; nullptr: none
    bool folder = false;                  // a FOLDER temporary
    int fd = -1;                          // the file, or the folder, open
    int* lockFd = nullptr;                // a folder's lock file, closed here and set to -1
    const char* inside = nullptr;         // a folder's file inside it
};

// Async-signal-safe. Removes the temporary: a file, or a folder with its
// file and its lock file. A folder is renamed to its unlocked name first,
// when that is given, and marked as changed now, so that it is left alone
// while its lock file is closed here (NFS would keep a removed file that is
// still open under another name in the folder, and the folder with it).
// Returns 0, or -1 with errno set.
int removeTemporaryEntry(const EntryToRemove& entry);
