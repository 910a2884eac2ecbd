#include "mp4_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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
