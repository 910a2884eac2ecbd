#include "file_digest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "sha256.h"

Problem descriptorDigest(int fd, std::string& digest)
{
    Sha256 hash = startSha256();
    std::vector<unsigned char> part(size_t(1) << 20);
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, part.data(), part.size(), at);
        if (n > 0) {
            addToSha256(hash, part.data(), size_t(n));
            at += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return Problem{std::strerror(errno)};
        }
    }
    digest = finishSha256(hash);
    return {};
}

Problem fileDigest(const std::string& path, std::string& digest)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Problem{std::strerror(errno)};
    const Problem problem = descriptorDigest(fd, digest);
    close(fd);
    return problem;
}
