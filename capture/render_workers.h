// Render workers: processes that render whole frames of the capture side by
// side, each with a GL context and scene program of its own, and hand them
// back through pipes, which the capture moves on to the encoder in frame
// order. A software rasterizer works on one frame at a time per process, so
// separate processes are what puts every core to work.
//
// Worker k of K (counted from 0) renders frames first + k, first + k + K, ...
// up to the last frame, each exactly as the capture renders it (the tile
// loop and the read-back), and writes each into its pipe; the pipe's
// back-pressure keeps it at most one frame ahead. A frame depends only on
// its time, so a worker that dies is started again from the frame the
// capture waits for, and the bytes of that frame the encoder has already
// are dropped from its output: the stream into the encoder stays whole.
#pragma once

#include <span>
#include <string>
#include <sys/types.h>

#include "children.h"
#include "machine_reading.h"
#include "encoder_pipe.h"
#include "picture_format.h"
#include "problem.h"
#include "run_plan.h"

// The worker program, found from the program that starts it: installed, in
// RENDER_WORKER_FOLDER beside its bin/ folder; in a build, beside it.
constexpr const char* RENDER_WORKER_PROGRAM = "mirasynth-render-worker";
constexpr const char* RENDER_WORKER_FOLDER = "libexec/mirasynth";

// The environment variable that sets the number of workers.
constexpr const char* RENDER_WORKERS_SETTING = "MIRASYNTH_RENDER_WORKERS";

// What a worker writes before its frames: this byte once its graphics
// context and scene program are ready, or RENDER_WORKER_FAILED followed by
// what went wrong, its name first ("render worker 1 of 2: cannot open the
// graphics context: ..."), after which it exits with status 1.
constexpr unsigned char RENDER_WORKER_READY = 'R';
constexpr unsigned char RENDER_WORKER_FAILED = 'E';

// How often one worker is started again in a run, after it died.
constexpr int MAX_WORKER_RESTARTS = 3;

// One render worker: its process and the pipe it hands its frames through.
struct RenderWorker {
    Child child;
    int frameFd = -1;    // the read end of its pipe
    int restarts = 0;    // how often it was started again
};

struct RenderWorkers {
    int count = 0;                         // 0: the capture renders its frames itself
    int firstFrame = 0;
    int lastFrame = 0;
    FrameSize size;                        // of the frames they render
    RenderWorker workers[MAX_RENDER_WORKERS];
    // The out-of-memory killer's counts from before the workers started,
    // and what the run may use in words (memoryWords of run_plan.h): a
    // worker the killer ended is said to be killed for memory, and is not
    // started again into the same fate.
    OomKills oomKills;
    std::string memoryWords;
};

// The cores this process may run on.
int coreCount();

// "render worker 2 of 3", for worker `index` (from 0) of `count`.
std::string renderWorkerName(int index, int count);

// Reads RENDER_WORKERS_SETTING: 0 when it is not set, else a whole number
// from 1 to MAX_RENDER_WORKERS. The Problem names another value.
Problem readRenderWorkerSetting(int& setting);

// The entries a worker's environment has over this process's: it shades
// with one thread, in the thread that draws (LP_NUM_THREADS=0), and its
// malloc keeps memory as frame_memory.h says, each unless this process's
// environment sets it already. They change how fast it draws, not what.
std::vector<std::string> renderWorkerEnvironment();

// Starts `count` workers (2 or more) for the frames firstFrame to lastFrame
// at `size` (the worker's argument --size WxH, unless it is the default).
// Each worker gets renderWorkerEnvironment() over this process's
// environment. On failure ends the workers already started.
Problem startRenderWorkers(RenderWorkers& workers, int count, const FrameSize& size, int firstFrame, int lastFrame);

// Waits until every worker has its graphics context and scene program; a
// worker that makes no progress meanwhile has stalled (stall_watch.h).
// On failure ends all workers; the Problem is what the first worker that
// failed said, or what became of it ("render worker 1 of 2 made no progress
// for 900 s: ended before its first frame").
Problem awaitRenderWorkers(RenderWorkers& workers);

// Moves frame `frame` from the worker that renders it straight into every
// encoder (moveEncoderFrame), its bytes never copied through the capture.
// A worker that ends before it has handed the frame over is started again
// from that frame, each time with a notice ("render worker 2 of 2 was ended
// by signal 9 at frame 1234; started again (1 of 3)"), up to
// MAX_WORKER_RESTARTS times, unless the out-of-memory killer ended it
// ("render worker 2 of 2 was killed for memory by the kernel's
// out-of-memory killer (this run may use ...)"). SOURCE_ENDED: it ended once more, or could not
// start again, and the Problem says what became of it ("render worker 2 of 2
// was ended by signal 9"); SOURCE_STALLED: it made no progress and was
// ended.
MovedFrame moveWorkerFrame(RenderWorkers& workers, int frame, std::span<EncoderPipe* const> encoders);

// Ends every worker, dropping the frames it rendered ahead, and waits for it.
void stopRenderWorkers(RenderWorkers& workers);
