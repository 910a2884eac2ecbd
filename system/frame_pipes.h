// Frames handed to a pipe by their pages: vmsplice puts references to the
// sender's own pages into the pipe, so a frame's megabytes are neither
// copied into the pipe nor held in pages the pipe allocates, charges and
// frees again for every frame; the reader copies them out as from any pipe.
// The price is care: a page is the pipe's to read until its reader has
// read it, so a buffer is written again only once every pipe it went
// through can no longer hold any of its bytes. A ring of frame buffers
// keeps that, given the most bytes those pipes hold between them.
#pragma once

#include <cstddef>
#include <memory>

#include "problem.h"

// The size this system's programs give each pipe a frame goes through (a
// render worker's, an encoder's); a pipe the system keeps smaller holds
// less, never more.
constexpr size_t FRAME_PIPE_BYTES = size_t(1) << 20;

// Gives the pipe `fd` FRAME_PIPE_BYTES, where the system lets it: a bigger
// pipe takes a frame in fewer pieces, with fewer switches between the
// programs on its two ends. Where it refuses, the pipe keeps its size.
void enlargeFramePipe(int fd);

// How many buffers of `frameBytes` a sender rotates through so that a
// buffer is written again only after `heldBytes` more have been sent: one
// more than the buffers `heldBytes` spans, at least two.
size_t frameRingSize(size_t frameBytes, size_t heldBytes);

// The buffers a sender rotates through, each of one frame's size (each
// from a page's start), in memory of their own: the heap would write its
// own records into a buffer it frees, and a pipe may still hold its pages.
// Unmapped, the pages stay as they are for as long as a pipe holds them.
struct RingUnmap {
    size_t bytes = 0;
    void operator()(unsigned char* memory) const;
};
struct FrameRing {
    std::unique_ptr<unsigned char, RingUnmap> memory;
    size_t frameBytes = 0;
    size_t stride = 0;     // from one buffer's start to the next's
    size_t count = 0;      // buffers
    size_t next = 0;       // the one the next frame goes into
};

// A ring for frames of `frameBytes` whose pipes downstream hold at most
// `heldBytes` of them; its Problem is why the memory could not be had.
struct MadeFrameRing {
    FrameRing ring;
    Problem problem;
};
MadeFrameRing frameRing(size_t frameBytes, size_t heldBytes);

// The memory a ring for frames of `frameBytes` holds, as frameRing makes it.
size_t frameRingBytes(size_t frameBytes, size_t heldBytes);

// Sends the frame's ring.frameBytes bytes into `fd`: into a pipe by their
// pages, copied first into the ring's next buffer; into anything else (a
// file) written. Returns 0, or the errno of the call that failed (EPIPE
// where the reader has gone; the signal is this process's to take, as for a
// write).
int sendFrame(FrameRing& ring, int fd, const unsigned char* frame);
