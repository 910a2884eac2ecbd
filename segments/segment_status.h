// How far a capture in segments in a folder is: each planned range judged
// (segment_judge.h), the share of the work done by measured cost, the time
// left at the pace of the segments done, the hosts that made them and the
// hosts left out.
#pragma once

#include <string>
#include <vector>

#include "left_out_hosts.h"
#include "picture_format.h"
#include "problem.h"
#include "segment_judge.h"
#include "segments.h"

// The segments a host made that are there with their records (done, or
// stale or mismatched), and the seconds they took.
struct HostSegments {
    std::string host;
    int segments = 0;
    int done = 0;
    double seconds = 0;
};

struct FolderStatus {
    SegmentFolder folder;
    FrameRange frames;
    std::vector<JudgedSegment> segments;
    std::vector<std::string> seams;        // the seams that differ, as judgeSeams names them
    bool planned = false;                  // the ranges come from the folder's plan file
    double totalCost = 0;                  // of all the ranges, by frameCost
    double doneCost = 0;
    double doneSeconds = 0;                // the done segments' own times, summed
    int done = 0;
    int rendering = 0;
    std::vector<HostSegments> hosts;       // by name
    std::vector<LeftOutHost> leftOut;      // the hosts noted as left out, by name
    std::vector<std::string> damagedNotes; // the notes that count for nothing, as LeftOutNotes says them
};

// The plan file the farm scripts write in the folder: plan_WxH.txt.
std::string planFileName(const FrameSize& size);

// Reads a plan's text: a line "FIRST LAST" for each range (frames of the
// capture, FIRST not after LAST, digits only and no 0 before others), each range beginning with the
// frame after the one before, at least one. The Problem says what is wrong
// with it, for line N as "line N: ...".
Problem parsePlan(const std::string& text, std::vector<FrameRange>& ranges);

// "FIRST LAST" a line: the plan's text, as parsePlan reads it (and the
// ranges the farm hands GNU parallel).
std::string farmPlanText(const std::vector<FrameRange>& ranges);

// The status of the segments of `size` and `stream` in `dir` for `frames`:
// the ranges of the folder's plan within `frames` (one plan for both
// streams), or where there is none, those of the stream's segment files
// there, with the frames no segment holds as missing ranges. The Problem
// says why the folder, its plan or its renderer cannot be read.
Problem folderStatus(const std::string& dir, const FrameSize& size, VideoStream stream, const FrameRange& frames,
                     FolderStatus& status);

// The seconds left at the pace of the segments done, with as many at a time
// as are rendering now (at least one); negative when nothing is done to go by
// or nothing is left.
double secondsLeft(const FolderStatus& status);

// The status as mirasynth-join --status prints it: a heading, a line per
// range, a line per host, the hosts left out, the seams that differ, and
// the share done with the time left.
std::string statusText(const FolderStatus& status);

// The status as one JSON object on one line, for scripts and dashboards
// (its fields are documented in mirasynth-join's usage), valid whatever
// bytes the folder's names and records hold: each byte, or cut sequence,
// that is not UTF-8 stands as U+FFFD, the replacement character.
std::string statusJson(const FolderStatus& status);
