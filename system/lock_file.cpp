#include "lock_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_locks.h"
#include "scope_exit.h"

namespace {

// This program's line: "PID HOST" and a line end.
std::string holderLine()
{
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "unknown");
    return std::to_string(getpid()) + " " + host + "\n";
}

// Who the line in `fd` says holds the lock: "process 1234 on host render1",
// or "another program" when it is not such a line.
std::string describeHolder(int fd)
{
    char text[HOST_NAME_MAX + 32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    const std::string unknown = "another program";
    if (got <= 0) return unknown;
    const std::string line(text, size_t(got));
    const size_t space = line.find(' ');
    const size_t end = line.find('\n');
    if (space == 0 || space == std::string::npos || end == std::string::npos || end <= space + 1) return unknown;
    for (size_t i = 0; i < space; ++i)
        if (line[i] < '0' || line[i] > '9') return unknown;
    for (size_t i = space + 1; i < end; ++i)
        if (line[i] <= ' ' || line[i] == 0x7f) return unknown;
    return "process " + line.substr(0, space) + " on host " + line.substr(space + 1, end - space - 1);
}

// Puts this program's line in place of what the file held, and flushes it
// to the file's server, where programs on other hosts read it. Returns 0 or
// the errno of what failed.
int writeHolder(int fd)
{
    const std::string line = holderLine();
    const ssize_t wrote = pwrite(fd, line.data(), line.size(), 0);
    if (wrote < 0) return errno;
    if (size_t(wrote) != line.size()) return EIO;
    if (ftruncate(fd, off_t(line.size())) != 0 || fdatasync(fd) != 0) return errno;
    return 0;
}

Problem cannotLock(const std::string& path, const std::string& why)
{
    return Problem{"cannot lock " + path + ": " + why};
}

}  // namespace

Problem takeLockFile(LockFile& lock, const std::string& path)
{
    lock = LockFile{path, -1};
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return cannotLock(path, std::strerror(errno));
    ScopeExit closeUnlessTaken([&] {
        if (lock.fd != fd) close(fd);
    });
    struct stat info;
    if (fstat(fd, &info) != 0) return cannotLock(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return cannotLock(path, "not a regular file");
    const LockState state = tryLockFile(fd);
    if (state == LockState::HELD) return Problem{path + " is in use by " + describeHolder(fd)};
    if (state != LockState::TAKEN) return cannotLock(path, std::strerror(errno));
    if (const int error = writeHolder(fd)) return cannotLock(path, std::strerror(error));
    lock.fd = fd;
    return {};
}

void releaseLockFile(LockFile& lock)
{
    if (lock.fd < 0) return;
    // Emptied while still held, so that nobody takes this program's line for
    // that of a later holder.
    if (ftruncate(lock.fd, 0) == 0) fdatasync(lock.fd);
    close(lock.fd);
    lock.fd = -1;
}
