#include "mp4_file.h"

#include <cstdint>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

uint64_t bigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// A box: its type, where its content begins and where it ends, as offsets in
// whatever holds it.
struct Box {
    char type[5];
    uint64_t content;
    uint64_t end;
};

// The box whose header starts at `at` in `head` (`have` bytes of it read,
// at most 16), `room` bytes before the end of what holds it. A size of 0
// means "to the end": `sizeLeftOpen` tells. False if the header is cut or
// the box does not fit.
bool boxAt(const unsigned char* head, size_t have, uint64_t at, uint64_t room, Box& box, bool& sizeLeftOpen)
{
    if (have < 8) return false;
    uint64_t size = bigEndian(head, 4);
    uint64_t headerSize = 8;
    sizeLeftOpen = size == 0;
    if (size == 1) {   // a 64-bit size follows the type
        if (have < 16) return false;
        size = bigEndian(head + 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        size = room;
    }
    if (size < headerSize || size > room) return false;
    std::memcpy(box.type, head + 4, 4);
    box.type[4] = '\0';
    box.content = at + headerSize;
    box.end = at + size;
    return true;
}

// The top-level boxes of an open file, and whether they follow one another
// exactly to its end, none left open.
std::vector<Box> topLevelBoxes(int fd, bool& wholeFile)
{
    std::vector<Box> boxes;
    wholeFile = false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size <= 0) return boxes;
    const uint64_t fileSize = uint64_t(info.st_size);
    uint64_t offset = 0;
    while (offset < fileSize) {
        unsigned char head[16];
        const ssize_t got = pread(fd, head, sizeof head, off_t(offset));
        Box box;
        bool sizeLeftOpen = false;
        // Size 0 is left only by a writer that never came back to fill in the
        // real size.
        if (got < 0 || !boxAt(head, size_t(got), offset, fileSize - offset, box, sizeLeftOpen) || sizeLeftOpen)
            return boxes;
        boxes.push_back(box);
        offset = box.end;
    }
    wholeFile = true;
    return boxes;
}

// The boxes that follow one another within bytes[from, to).
std::vector<Box> boxesIn(const std::vector<unsigned char>& bytes, uint64_t from, uint64_t to)
{
    std::vector<Box> boxes;
    Box box;
    bool sizeLeftOpen;
    while (from < to && boxAt(&bytes[from], size_t(std::min<uint64_t>(16, to - from)), from, to - from, box,
                              sizeLeftOpen)) {
        boxes.push_back(box);
        from = box.end;
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, const char* type)
{
    for (const Box& box : boxes)
        if (std::strcmp(box.type, type) == 0) return &box;
    return nullptr;
}

int openForReading(const char* path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace

bool isCompleteMp4(int fd)
{
    bool wholeFile = false;
    const std::vector<Box> boxes = topLevelBoxes(fd, wholeFile);
    return wholeFile && find(boxes, "moov") != nullptr;
}

bool isCompleteMp4(const char* path)
{
    const int fd = openForReading(path);
    if (fd < 0) return false;
    const bool complete = isCompleteMp4(fd);
    close(fd);
    return complete;
}

Problem readMp4Video(const char* path, Mp4Video& video)
{
    const int fd = openForReading(path);
    if (fd < 0) return Problem{std::strerror(errno)};
    const Problem problem = readMp4Video(fd, video);
    close(fd);
    return problem;
}

Problem readMp4Video(int fd, Mp4Video& video)
{
    bool wholeFile = false;
    const std::vector<Box> top = topLevelBoxes(fd, wholeFile);
    const Box* moov = find(top, "moov");
    std::vector<unsigned char> movie;
    if (moov && moov->end - moov->content <= (uint64_t(1) << 30)) {
        movie.resize(size_t(moov->end - moov->content));
        if (pread(fd, movie.data(), movie.size(), off_t(moov->content)) != ssize_t(movie.size())) movie.clear();
    }
    if (movie.empty()) return Problem{"no movie box"};

    for (const Box& track : boxesIn(movie, 0, movie.size())) {
        if (std::strcmp(track.type, "trak") != 0) continue;
        const std::vector<Box> inTrack = boxesIn(movie, track.content, track.end);
        const Box* media = find(inTrack, "mdia");
        if (!media) continue;
        const std::vector<Box> inMedia = boxesIn(movie, media->content, media->end);
        const Box* handler = find(inMedia, "hdlr");
        // hdlr: version and flags (4), pre-defined (4), then the handler type.
        if (!handler || handler->content + 12 > handler->end ||
            std::memcmp(&movie[handler->content + 8], "vide", 4) != 0)
            continue;
        // Each list of boxes is kept while pointers into it are used.
        const Box* information = find(inMedia, "minf");
        const std::vector<Box> inInformation =
            information ? boxesIn(movie, information->content, information->end) : std::vector<Box>{};
        const Box* table = find(inInformation, "stbl");
        const std::vector<Box> inTable = table ? boxesIn(movie, table->content, table->end) : std::vector<Box>{};
        const Box* sizes = find(inTable, "stsz");
        // stsd: version and flags (4), the entry count (4), then the first
        // sample entry; a visual one has 78 bytes of its own before its boxes.
        const Box* descriptions = find(inTable, "stsd");
        if (descriptions && descriptions->content + 8 < descriptions->end) {
            const std::vector<Box> entries = boxesIn(movie, descriptions->content + 8, descriptions->end);
            if (!entries.empty() && entries[0].content + 78 <= entries[0].end)
                for (const Box& box : boxesIn(movie, entries[0].content + 78, entries[0].end))
                    if (std::strcmp(box.type, "avcC") == 0)
                        video.codecConfig.assign(movie.begin() + long(box.content), movie.begin() + long(box.end));
        }
        // stsz: version and flags (4), the common sample size (4), then the count.
        if (!sizes || sizes->content + 12 > sizes->end) return Problem{"its video track has no sample sizes"};
        video.frames = long(bigEndian(&movie[sizes->content + 8], 4));
        // tkhd: the width and height, 16.16 fixed point, end it: at 76 and 80
        // in version 0, at 88 and 92 in version 1 (64-bit times).
        const Box* header = find(inTrack, "tkhd");
        if (header && header->content < header->end) {
            const uint64_t at = header->content + (movie[header->content] == 1 ? 88 : 76);
            if (at + 8 <= header->end) {
                video.width = int(bigEndian(&movie[at], 4) >> 16);
                video.height = int(bigEndian(&movie[at + 4], 4) >> 16);
            }
        }
        return {};
    }
    return Problem{"no video track"};
}
