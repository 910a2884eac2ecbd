// Frames handed to a pipe by their pages: vmsplice puts references to the
// sender's own pages into the pipe, so a frame's megabytes are neither
// copied into the pipe nor held in pages the pipe allocates, charges and
// frees again for every frame; the reader copies them out as from any pipe.
// The price is care: a page is the pipe's to read until its reader has
// read it, and what the sender writes into it meanwhile is what the reader
// gets. The pipes a frame goes through hold no more than so many bytes
// between them, the last ones sent: so a frame goes from the caller's own
// memory up to its last such bytes, and those from a ring of buffers, each
// written again only once so many bytes more have gone after it. Once a
// frame is sent, the caller's memory is its own again.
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

// The ring's buffers, in memory of their own: unmapped, their pages stay as
// they are for as long as a pipe holds them (the heap would write its own
// records into a buffer it frees).
struct RingUnmap {
    size_t bytes = 0;
    void operator()(unsigned char* memory) const;
};
struct FrameRing {
    std::unique_ptr<unsigned char, RingUnmap> memory;
    size_t frameBytes = 0;
    size_t tailBytes = 0;  // of each frame, sent from the ring: the pipes' most, or the whole frame
    size_t stride = 0;     // from one buffer's start to the next's, whole pages
    size_t count = 0;      // buffers: one more than the pipes' most spans in frames, at least two
    size_t next = 0;       // the one the next frame's tail goes into
};

// A ring for frames of `frameBytes` whose pipes downstream hold at most
// `heldBytes` between them; its Problem is why the memory could not be had.
struct MadeFrameRing {
    FrameRing ring;
    Problem problem;
};
MadeFrameRing frameRing(size_t frameBytes, size_t heldBytes);

// The memory frameRing maps for such a ring.
size_t frameRingBytes(size_t frameBytes, size_t heldBytes);

// Sends the frame's ring.frameBytes bytes into `fd`. Into a pipe its head
// goes by the caller's own pages and its tail, copied into the ring's next
// buffer, by the ring's; into anything else (a file) it is written. Once it
// returns, the caller may write or free `frame`. Returns 0, or the errno of
// the call that failed (EPIPE where the reader has gone; the signal is this
// process's to take, as for a write).
int sendFrame(FrameRing& ring, int fd, const unsigned char* frame);
