// What renders a run's frames: this process's scene renderer, which renders
// them where no render workers do, and the run's plan for this machine: how
// many render workers draw them and how many threads each encoder runs.
#pragma once

#include <string>

#include "frame_render.h"
#include "problem.h"
#include "run_plan.h"

struct FrameRenderer {
    SceneRenderer scene;
    std::string name;        // the GL renderer's own ("llvmpipe (LLVM 15.0.6, 256 bits)")
    RunPlan plan;            // plan.workers 1: this process renders the frames
};

// Opens this process's scene renderer at `needs.size` (openSceneRenderer)
// and plans the run for this machine as readMachine reads it (planRun):
// render workers only on a software rasterizer (a renderer that names
// llvmpipe or softpipe), since a GPU renders a frame far faster than the
// encoder takes it, and never more than the frames to draw, since a worker
// costs a process, a graphics context and its programs, more than a frame.
// The Problem says why the renderer did not open, or that the run does not
// fit in the memory it may use (planRefusal).
Problem openFrameRenderer(FrameRenderer& renderer, PlanNeeds needs);

// For --version --verbose: "plan: <planText>" for this machine and a
// renderer as this host's GL stack opens one, or the refusal, as a line.
std::string planVersionLine(PlanNeeds needs);
