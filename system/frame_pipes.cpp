#include "frame_pipes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "descriptor_io.h"

void enlargeFramePipe(int fd)
{
    fcntl(fd, F_SETPIPE_SZ, int(FRAME_PIPE_BYTES));
}

namespace {

// One more than the frames `heldBytes` spans, at least two: a tail buffer is
// written again only after that many frames more, at least `heldBytes`.
size_t ringCount(size_t frameBytes, size_t heldBytes)
{
    if (frameBytes == 0) return 2;
    const size_t spanned = (heldBytes + frameBytes - 1) / frameBytes;
    return spanned < 1 ? 2 : spanned + 1;
}

size_t tailOf(size_t frameBytes, size_t heldBytes)
{
    return frameBytes < heldBytes ? frameBytes : heldBytes;
}

size_t pageBytes()
{
    return size_t(sysconf(_SC_PAGESIZE));
}

size_t strideOf(size_t frameBytes)
{
    const size_t page = pageBytes();
    return (frameBytes + page - 1) / page * page;
}

}  // namespace

void RingUnmap::operator()(unsigned char* memory) const
{
    munmap(memory, bytes);
}

size_t frameRingBytes(size_t frameBytes, size_t heldBytes)
{
    return ringCount(frameBytes, heldBytes) * strideOf(tailOf(frameBytes, heldBytes));
}

MadeFrameRing frameRing(size_t frameBytes, size_t heldBytes)
{
    MadeFrameRing made;
    FrameRing& ring = made.ring;
    ring.frameBytes = frameBytes;
    ring.tailBytes = tailOf(frameBytes, heldBytes);
    ring.stride = strideOf(ring.tailBytes);
    ring.count = ringCount(frameBytes, heldBytes);
    const size_t bytes = ring.count * ring.stride;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        made.problem = Problem{"cannot map " + std::to_string(bytes) + " bytes for the frames: " + std::strerror(errno)};
        return made;
    }
    ring.memory = std::unique_ptr<unsigned char, RingUnmap>(static_cast<unsigned char*>(memory), RingUnmap{bytes});
    return made;
}

namespace {

bool isPipe(int fd)
{
    struct stat about = {};
    return fstat(fd, &about) == 0 && S_ISFIFO(about.st_mode);
}

// vmsplice until every byte is in the pipe; 0 or the errno.
int spliceAllBytes(int fd, unsigned char* bytes, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        iovec part = {bytes + sent, size - sent};
        const ssize_t n = vmsplice(fd, &part, 1, 0);
        if (n > 0) {
            sent += size_t(n);
        } else if (n == 0) {
            return EIO;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

int sendFrame(FrameRing& ring, int fd, const unsigned char* frame)
{
    if (!isPipe(fd)) return writeAllBytes(fd, frame, ring.frameBytes);
    // Once the head is in the pipe and the tail after it, the pipes hold no
    // more than the tail: the head's pages are the caller's again.
    const size_t head = ring.frameBytes - ring.tailBytes;
    unsigned char* tail = ring.memory.get() + ring.next * ring.stride;
    ring.next = (ring.next + 1) % ring.count;
    std::memcpy(tail, frame + head, ring.tailBytes);
    if (const int error = spliceAllBytes(fd, const_cast<unsigned char*>(frame), head)) return error;
    return spliceAllBytes(fd, tail, ring.tailBytes);
}
