// An MP4 file as another host's segment, or a file cut short or overwritten
// in the shared folder: whether it is complete, and its video track (frames,
// size, codec configuration), read from a file in memory as the join reads
// it from the folder.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "mp4_file.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const int fd = memfd_create("mp4_fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == ssize_t(size));
    const bool complete = isCompleteMp4(fd);
    Mp4Video video;
    const Problem problem = readMp4Video(fd, video);
    if (!problem) {
        FUZZ_CHECK(video.frames >= 0 && video.frames <= 0xffffffffL);
        FUZZ_CHECK(video.codecConfig.size() <= size);
    }
    // A file of fewer than 8 bytes holds no box at all.
    if (size < 8) FUZZ_CHECK(!complete && problem);
    return 0;
}
