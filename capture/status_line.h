// The frame capture's status line on standard error, with the time left: how
// far it is by the measured cost of each part of the picture (the first half
// of the frames holds most of the work), and how long the rest takes at the
// run's own pace. Standard output is left as it is.
//
// On a terminal one status line is kept up to date, at most once a second:
// "frame 1234 of 7293, 45 % of the work, 12 min 03 s elapsed, about 14 min
// left". When standard output goes to the same terminal, the line stays on
// the terminal's last row, below a scrolling region in which the frame lines
// go on. Not on a terminal, a plain line "mirasynth: frame ..." every
// minute.
#pragma once

#include <chrono>
#include <string>

#include "segments.h"

struct StatusLine {
    bool on = false;            // shown at all
    bool terminal = false;      // standard error is a terminal
    bool bottomRow = false;     // on the terminal's last row, below a scrolling region
    int rows = 0;               // the terminal's rows the region was set for
    FrameRange frames;
    int cores = 2;              // of the run's plan, whose parts weigh as frame_costs.h has them there
    double totalCost = 0;
    double doneCost = 0;
    std::chrono::steady_clock::time_point start, lastShown;
};

// Whether a status line on standard error would be one kept up to date on
// a terminal.
bool statusOnTerminal();

// Starts showing the status of a run that makes `frames` with the plan of
// `cores` cores, from now.
void startStatusLine(StatusLine& line, const FrameRange& frames, int cores);

// After frame `frame` is written: shows the status if it is time to.
void showStatus(StatusLine& line, int frame);

// Takes the status line away (and the scrolling region with it).
void endStatusLine(StatusLine& line);

// The status line's text for `done` of `frames`, `doneCost` of `totalCost`
// of the work, `elapsed` seconds since the start: for tests of the text.
std::string statusLineText(const FrameRange& frames, int done, double doneCost, double totalCost, double elapsed);
