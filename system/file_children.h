// Children that each write one file (the encoders writing their videos):
// each started in a temporary folder (temporary_files.h) in the folder its
// file goes to, fed through a pipe, its standard error relayed
// (stream_relay.h). One call finishes a set of them side by side, in the
// manner of a finish that waits and says what became of each: their inputs
// ended, each waited for and watched (a child that makes no progress
// meanwhile is ended: stall_watch.h), its relay finished, its file checked,
// and then every file put in place, or every one removed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "children.h"
#include "problem.h"
#include "stream_relay.h"
#include "temporary_files.h"

struct FileChild {
    Child child;             // what to start; startFileChild sets its input, its error and its folder
    std::string name;        // for messages: "the encoder ffmpeg"
    int fd = -1;             // the write end of its standard input, which does not block
    Temporary folder;        // the folder it writes its file in
    StreamRelay messages;    // its standard error
    // Whether the file it wrote at `path` is whole; the Problem says what
    // it is instead ("ffmpeg left capture_1920x1080.mp4 incomplete").
    Problem (*checkFile)(const std::string& path, const std::string& name) = nullptr;
};

// Where a child's file goes and how its messages are shown.
struct FileChildPlace {
    std::string folder;             // where the file goes ("." for the current folder)
    std::string fileName;           // its name there
    std::string leftover;           // what a temporary of a killed program is, for the notice of its removal
    int messagesTo = -1;            // where its standard error goes (STDERR_FILENO); -1: dropped
    bool holdRedrawnLines = false;  // lines drawn over each other (its statistics) are not passed on
};

// Starts the child in a temporary folder for its file (leftovers of killed
// programs removed first), its standard input a pipe that does not block
// (a bigger one where the system allows: a frame is megabytes), its
// standard error relayed. Ignores SIGPIPE, so that a write to a child that
// died fails instead of ending the program. The Problem says why it could
// not; nothing is left then.
Problem startFileChild(FileChild& child, const FileChildPlace& place);

// Ends the child's input, so that it finishes its file. Does nothing the
// second time.
void endFileChildInput(FileChild& child);

// What became of one child.
struct FileChildEnd {
    Problem problem;         // how it failed, without its last line; none: it finished its file
    std::string lastLine;    // the last line it wrote on standard error
    bool stalled = false;    // it made no progress while finishing its file, and was ended
};

// What became of a set of children, each in its place.
struct FileChildrenEnd {
    int failed = -1;                    // the first child that failed; -1: none
    std::vector<FileChildEnd> children;
};

// Finishes `children` side by side: ends their inputs, waits for each in
// turn (one that makes no progress meanwhile is ended), finishes its relay
// and checks its file; then, with `keep` and none failed, puts their files
// in place in order, and otherwise removes them all. A child fails by its
// exit, its file, or its file that could not be put in place; one that was
// not running (ended already) is no failure, and has no file to keep.
// Every child is finished once this returns, its last line kept.
FileChildrenEnd finishFileChildren(std::span<FileChild* const> children, bool keep);

// For a run that fails: ends the child at once, waits for it and removes
// its folder.
void abandonFileChild(FileChild& child);
