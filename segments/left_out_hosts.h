// The hosts that a capture folder's farm leaves out because they make
// otherwise than the folder's renderer (folder_renderer.h): each noted by
// the host itself, when mirasynth-segment refuses there or checks it for a
// farm, as a small record DIR/left_out_WxH/HOST; so that the status can name
// them and a Slurm submission again can keep its tasks off them. A host that
// checks in and makes alike takes its note away, and a note counts only
// while the folder's renderer is the one it was made against otherwise.
#pragma once

#include <string>
#include <vector>

#include "folder_renderer.h"
#include "picture_format.h"
#include "problem.h"

struct LeftOutHost {
    std::string host;   // as it names itself (hostName)
    std::string why;    // "the renderer's fingerprint is 1a2b3c4d5e6f, the folder's 6f5e4d3c2b1a"
    std::string kind;   // rendererKind of what it makes
};

// "left_out_1920x1080"
std::string leftOutFolderName(const FrameSize& size);

// Notes `host` as left out of the folder's farm at `size`. The Problem says
// why it could not.
Problem noteLeftOutHost(const std::string& dir, const FrameSize& size, const LeftOutHost& host);

// Takes the note of `host` away, if there is one.
Problem forgetLeftOutHost(const std::string& dir, const FrameSize& size, const std::string& host);

// The notes of a folder's hosts left out.
struct LeftOutNotes {
    // The hosts noted as left out that count against the folder's renderer,
    // by name.
    std::vector<LeftOutHost> hosts;
    // The notes that are damaged, which count for nothing, each as
    // "left_out_1920x1080/oldbox, line 3: its kind is no SHA-256: x".
    std::vector<std::string> damaged;
    Problem problem;   // why the notes' folder cannot be read
};

// The notes of the hosts left out in `dir` at `size`, against `renderer`,
// the folder's (nullptr: it has none, and no note counts).
LeftOutNotes leftOutHosts(const std::string& dir, const FrameSize& size, const RendererRecord* renderer);

// Reads a note's text ("mirasynth left-out host 1": its host, not empty and
// the one its file `name` is for, why, not empty, and the kind of renderer
// it has, a SHA-256). The Problem says what is wrong with it, as
// record_text.h says it.
Problem parseLeftOutNote(const std::string& text, const std::string& name, LeftOutHost& host);

// The name this host goes by in records and notes: MIRASYNTH_HOST where it
// is set (a Slurm task sets it to its node's name), else its host name.
std::string hostName();
