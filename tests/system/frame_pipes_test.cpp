// Frames sent by their pages through two pipes in a row, as from a render
// worker through the capture into the encoder, read late: every byte must
// be the frame's as it was drawn, although the sender draws each frame into
// the same buffer, and frees it and its ring before the reader is done.
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor_io.h"
#include "frame_pipes.h"

namespace {

unsigned char patternByte(size_t frame, size_t at)
{
    return static_cast<unsigned char>(frame * 131 + at * 7 + at / 4096);
}

// Moves everything from `from` to `to` by splice, as the capture does,
// until `from` ends; then closes `to`.
void moveAll(int from, int to)
{
    for (;;) {
        const ssize_t n = splice(from, nullptr, to, nullptr, FRAME_PIPE_BYTES, SPLICE_F_MOVE);
        if (n <= 0) break;
    }
    close(to);
}

}  // namespace

TEST(FramePipes, FramesReadLateThroughTwoPipesAreTheFramesAsDrawn)
{
    // A frame under a page; three whole pages, which fill the pipes' slots
    // so that they hold all the bytes they can; three pages and a bit; one
    // bigger than both pipes together, whose head goes from the sender's
    // own buffer.
    for (const size_t frameBytes : {size_t(100), size_t(3 * 4096), size_t(3 * 4096 + 17), size_t(3) << 20}) {
        SCOPED_TRACE(frameBytes);
        int worker[2], encoder[2];
        ASSERT_EQ(pipe(worker), 0);
        ASSERT_EQ(pipe(encoder), 0);
        enlargeFramePipe(worker[1]);
        enlargeFramePipe(encoder[1]);
        const size_t held = size_t(fcntl(worker[1], F_GETPIPE_SZ)) + size_t(fcntl(encoder[1], F_GETPIPE_SZ));
        // Enough frames to go round the ring several times with both pipes full.
        const size_t frames = 4 * (held / frameBytes + 2);

        std::thread sender([&] {
            {
                std::vector<unsigned char> frame(frameBytes);
                MadeFrameRing ring = frameRing(frameBytes, held);
                for (size_t n = 0; n < frames && !ring.problem; ++n) {
                    for (size_t k = 0; k < frameBytes; ++k) frame[k] = patternByte(n, k);
                    if (sendFrame(ring.ring, worker[1], frame.data()) != 0) break;
                }
            }
            close(worker[1]);
        });
        // The reader starts once the sender has filled both pipes, and then
        // reads slowly, so that the sender always waits on the pipes and
        // draws its next frame while they are full.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::thread mover(moveAll, worker[0], encoder[1]);
        std::vector<unsigned char> stream;
        unsigned char piece[1 << 16];
        for (;;) {
            const size_t n = readUpTo(encoder[0], piece, sizeof piece);
            stream.insert(stream.end(), piece, piece + n);
            if (n < sizeof piece) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        size_t wrong = 0;
        for (size_t at = 0; at < stream.size(); ++at) wrong += stream[at] != patternByte(at / frameBytes, at % frameBytes);
        sender.join();
        mover.join();
        close(worker[0]);
        close(encoder[0]);
        EXPECT_EQ(stream.size(), frames * frameBytes);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(FramePipes, IntoAFileTheFrameIsWritten)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::vector<unsigned char> frame(10000, 7);
    MadeFrameRing ring = frameRing(frame.size(), 1 << 20);
    ASSERT_FALSE(ring.problem) << ring.problem.what;
    ASSERT_EQ(sendFrame(ring.ring, fileno(file), frame.data()), 0);
    ASSERT_EQ(sendFrame(ring.ring, fileno(file), frame.data()), 0);
    std::vector<unsigned char> back(30000);
    ASSERT_EQ(pread(fileno(file), back.data(), back.size(), 0), 20000);
    back.resize(20000);
    EXPECT_EQ(back, std::vector<unsigned char>(20000, 7));
    fclose(file);
}
