// Leftovers: the temporaries (temporary_files.h) of programs that were
// killed outright, found by the locks their programs no longer hold, on this
// host or on any other that shares the folder.
#pragma once

#include <string>
#include <vector>

#include "problem.h"
#include "temporary_entries.h"

// Removes every leftover for `finalName` in the folder `folderFd` that is of
// `kind`, each with the notice "removed <name>, <leftover>", while holding
// its lock, so that no other program can take it meanwhile; a live
// program's temporary is never touched. An entry whose lock cannot be
// looked at is left alone, with a notice that says why.
void removeLeftovers(int folderFd, const std::string& finalName, TemporaryKind kind, const std::string& leftover);

enum class TemporaryState {
    IN_USE,     // a live program holds it: this one or another, on this host or another
    LEFTOVER,   // nobody holds it: the next program that writes its file removes it
    CHANGING,   // being made or removed, or left by a program killed just then: a leftover once an hour old
    UNKNOWN,    // its lock cannot be looked at: `why` says why
};

struct TemporaryEntry {
    std::string name;   // in the folder: ".NAME.XXXXXX", or ".NAME.XXXXXX~" while it changes
    TemporaryKind kind = TemporaryKind::FILE;
    TemporaryState state = TemporaryState::UNKNOWN;
    std::string why;
};

// For status tools: every temporary for `finalName` in `folder`, of either
// kind, and what it is, found without taking any lock, so that no program is
// disturbed. The Problem says why the folder cannot be read.
Problem findTemporaries(const std::string& folder, const std::string& finalName, std::vector<TemporaryEntry>& entries);
