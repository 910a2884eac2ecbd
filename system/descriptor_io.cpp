#include "descriptor_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

int writeAllBytes(int fd, const void* bytes, size_t size)
{
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        next += n;
        size -= size_t(n);
    }
    return 0;
}

Problem writeAll(int fd, const void* bytes, size_t size)
{
    if (const int error = writeAllBytes(fd, bytes, size)) return Problem{std::strerror(error)};
    return {};
}

size_t readUpTo(int fd, void* into, size_t size)
{
    char* next = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, next + got, size - got);
        if (n > 0) got += size_t(n);
        else if (n == 0 || errno != EINTR) break;
    }
    return got;
}

Problem readAll(int fd, std::string& text)
{
    char part[4096];
    for (;;) {
        const ssize_t n = read(fd, part, sizeof part);
        if (n > 0) text.append(part, size_t(n));
        else if (n == 0) return {};
        else if (errno != EINTR) return Problem{std::strerror(errno)};
    }
}
