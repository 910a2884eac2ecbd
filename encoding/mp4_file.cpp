#include "mp4_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

static uint64_t bigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

bool isCompleteMp4(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0 || info.st_size <= 0) return false;
    const uint64_t fileSize = uint64_t(info.st_size);
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;

    bool movie = false;
    uint64_t offset = 0;
    while (offset < fileSize) {
        unsigned char head[16];
        if (fseeko(file, off_t(offset), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) break;
        uint64_t size = bigEndian(head, 4);
        uint64_t headerSize = 8;
        if (size == 1) {   // a 64-bit size follows the type
            if (std::fread(head + 8, 1, 8, file) != 8) break;
            size = bigEndian(head + 8, 8);
            headerSize = 16;
        }
        // Size 0 ("to the end of the file") is left only by a writer that
        // never came back to fill in the real size.
        if (size < headerSize || size > fileSize - offset) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) movie = true;
        offset += size;
    }
    std::fclose(file);
    return movie && offset == fileSize;
}

namespace {

// A box inside a box already in memory: its type and where its content lies.
struct Box {
    char type[5];
    size_t content;
    size_t end;
};

// The boxes that follow one another within bytes[from, to).
std::vector<Box> boxesIn(const std::vector<unsigned char>& bytes, size_t from, size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        uint64_t size = bigEndian(&bytes[from], 4);
        size_t header = 8;
        if (size == 1 && from + 16 <= to) {
            size = bigEndian(&bytes[from + 8], 8);
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < header || size > to - from) break;
        Box box;
        std::memcpy(box.type, &bytes[from + 4], 4);
        box.type[4] = '\0';
        box.content = from + header;
        box.end = from + size_t(size);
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

// The movie box's bytes, wherever it lies in the file.
bool readMovieBox(const char* path, std::vector<unsigned char>& movie)
{
    struct stat info;
    if (stat(path, &info) != 0) return false;
    const uint64_t fileSize = uint64_t(info.st_size);
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool found = false;
    for (uint64_t offset = 0; offset < fileSize;) {
        unsigned char head[16];
        if (std::fread(head, 1, 8, file) != 8) break;
        uint64_t size = bigEndian(head, 4);
        uint64_t header = 8;
        if (size == 1) {
            if (std::fread(head + 8, 1, 8, file) != 8) break;
            size = bigEndian(head + 8, 8);
            header = 16;
        }
        if (size < header || size > fileSize - offset) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (size > (uint64_t(1) << 30)) break;
            movie.resize(size_t(size - header));
            found = std::fread(movie.data(), 1, movie.size(), file) == movie.size();
            break;
        }
        offset += size;
        if (fseeko(file, off_t(offset), SEEK_SET) != 0) break;
    }
    std::fclose(file);
    return found;
}

}  // namespace

long mp4VideoFrameCount(const char* path)
{
    std::vector<unsigned char> movie;
    if (!readMovieBox(path, movie)) return -1;
    for (const Box& track : boxesIn(movie, 0, movie.size())) {
        if (std::strcmp(track.type, "trak") != 0) continue;
        const Box* media = find(boxesIn(movie, track.content, track.end), "mdia");
        if (!media) continue;
        const std::vector<Box> inMedia = boxesIn(movie, media->content, media->end);
        const Box* handler = find(inMedia, "hdlr");
        // hdlr: version and flags (4), pre-defined (4), then the handler type.
        if (!handler || handler->content + 12 > handler->end ||
            std::memcmp(&movie[handler->content + 8], "vide", 4) != 0)
            continue;
        const Box* information = find(inMedia, "minf");
        if (!information) return -1;
        const Box* table = find(boxesIn(movie, information->content, information->end), "stbl");
        if (!table) return -1;
        const Box* sizes = find(boxesIn(movie, table->content, table->end), "stsz");
        // stsz: version and flags (4), the common sample size (4), then the count.
        if (!sizes || sizes->content + 12 > sizes->end) return -1;
        return long(bigEndian(&movie[sizes->content + 8], 4));
    }
    return -1;
}
