// Write locks over a whole file that hold across the hosts of a network file
// system: open-file-description record locks (fcntl F_OFD_SETLK), which NFS
// carries to its server, where Linux clients keep flock locks to themselves.
// A lock belongs to the open file (what one open call made), not to the
// process: it goes when the last descriptor of that open file is closed,
// and so when its holder dies however it dies. Two open files conflict even
// within one process. Only regular files opened for reading and writing are
// locked.
#pragma once

enum class LockState {
    TAKEN,    // tryLockFile: this open file holds the lock now
    FREE,     // testLockFile: nobody holds it
    HELD,     // another open file holds it: a live program, on this host or another
    FAILED,   // the call failed for another reason (errno says which): neither held nor free
};

// Takes the lock through `fd` without waiting: TAKEN, HELD or FAILED.
LockState tryLockFile(int fd);

// Whether another open file holds the lock, without taking it or disturbing
// its holder: FREE, HELD or FAILED. `fd` may be open for reading only.
LockState testLockFile(int fd);
