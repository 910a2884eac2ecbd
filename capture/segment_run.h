// A segment's run: frames FIRST to LAST of the capture rendered and encoded
// into one segment (and with the web stream a web segment) with a record
// beside each, on a host that makes as the folder's renderer makes, or
// refused on one that makes otherwise; a segment that is there already and
// good, by the judge and by its seams as this host draws them, is kept.
// And the check of a host against the folder's renderer, for a farm.
#pragma once

#include <string>

#include "frame_renderer.h"
#include "folder_renderer.h"
#include "segments.h"

// What a segment's run makes, and the plan it is to render with.
struct SegmentRequest {
    FrameSize size;
    FrameRange frames;
    std::string dir;
    bool web = false;
    PlanNeeds needs;   // for its plan: the frames, the streams, render workers and threads set by hand or by the farm
};

// What this host makes at `scene`'s size, as the folder's renderer would
// say it: its fingerprint, the shader, the encoder and the arguments of
// both streams' segments, and who it is.
struct HostRenderer {
    Problem problem;
    RendererRecord record;
};
HostRenderer rendererHere(SceneRenderer& scene);

// Renders the segment, or keeps the one that is there; prints what it does
// ("DIR/segment_...: frames F to L at WxH, <plan>", "... done, N frames in S
// s", "... is complete already: kept") and says why a segment there is not
// kept. Returns the exit status: done, failed, EXIT_UNLIKE_HOST where this
// host makes otherwise than the folder's renderer (noted as left out), or
// the interrupt's (keeping nothing).
int runSegment(const SegmentRequest& request);

// What a farm's check of its hosts asks: how this host stands against the
// folder's renderer at the probe's size (the probe: what is drawn here to
// ask), with `fixRenderer` after fixing its own where the folder has none,
// and how many segments of `segment`'s needs fit here (`slots` of them
// where given), each with its plan; a "name: value" line each on standard
// output (mirasynth-segment --check). Returns the exit status: done, failed,
// or EXIT_UNLIKE_HOST.
int checkSegmentHost(const PlanNeeds& probe, PlanNeeds segment, const std::string& dir, bool fixRenderer, int slots);
