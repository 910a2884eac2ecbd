#include "file_locks.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// A write lock from the first byte to the end of the file, however long it
// grows. The process id stays 0, as open-file-description locks require.
struct flock wholeFile()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

LockState tryLockFile(int fd)
{
    struct flock lock = wholeFile();
    int result;
    while ((result = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (result == 0) return LockState::TAKEN;
    return errno == EAGAIN || errno == EACCES ? LockState::HELD : LockState::FAILED;
}

LockState testLockFile(int fd)
{
    struct flock lock = wholeFile();
    int result;
    while ((result = fcntl(fd, F_OFD_GETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (result != 0) return LockState::FAILED;
    return lock.l_type == F_UNLCK ? LockState::FREE : LockState::HELD;
}
