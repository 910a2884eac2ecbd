#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_locks.h"
#include "interrupts.h"
#include "scope_exit.h"
#include "temporary_entries.h"
#include "temporary_leftovers.h"

namespace {

// The temporaries that removeTemporariesAtOnce removes, in a fixed table a
// signal handler can walk. A slot's fields are complete before it is marked
// used.
struct Slot {
    std::atomic<bool> used{false};
    bool folder = false;
    int folderFd = -1;
    int fd = -1;
    int lockFd = -1;
    char name[NAME_MAX + 1] = {};
    char unlocked[NAME_MAX + 1] = {};   // its unlocked name
    char entry[NAME_MAX + 1] = {};      // for a folder: the file inside it
};
constexpr int MAX_TEMPORARIES = 8;
Slot slots[MAX_TEMPORARIES];

// createTemporary makes only names that fit.
void track(const Temporary& temporary)
{
    for (Slot& slot : slots) {
        if (slot.used.load()) continue;
        slot.folder = temporary.kind == TemporaryKind::FOLDER;
        slot.folderFd = temporary.folderFd;
        slot.fd = temporary.fd;
        slot.lockFd = temporary.lockFd;
        std::strcpy(slot.name, temporary.name.c_str());
        std::strcpy(slot.unlocked, (temporary.name + UNLOCKED_MARK).c_str());
        std::strcpy(slot.entry, temporary.finalName.c_str());
        slot.used.store(true);
        return;
    }
}

void untrack(const Temporary& temporary)
{
    for (Slot& slot : slots)
        if (slot.used.load() && slot.folderFd == temporary.folderFd && temporary.name == slot.name)
            slot.used.store(false);
}

Problem reason(int error)
{
    return Problem{std::strerror(error)};
}

// The end hook: removes every temporary not yet put in place or discarded;
// whether there was one.
bool removeTemporariesAtOnce()
{
    bool removed = false;
    for (Slot& slot : slots) {
        if (!slot.used.exchange(false)) continue;
        removeTemporaryEntry({slot.folderFd, slot.name, slot.unlocked, slot.folder, slot.fd, &slot.lockFd, slot.entry});
        removed = true;
    }
    return removed;
}

// A new temporary's name: the final name between a dot and six random
// letters or digits.
std::string newName(const std::string& finalName)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        const unsigned long long mix = (unsigned long long)getpid() * 2654435761ULL ^ (unsigned long long)clock();
        for (size_t i = 0; i < sizeof random; ++i) random[i] = (unsigned char)(mix >> (8 * i));
    }
    std::string name = "." + finalName + ".";
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    return name;
}

// Closes what a try at making the temporary opened.
void closeMade(Temporary& temporary)
{
    if (temporary.lockFd >= 0 && temporary.lockFd != temporary.fd) close(temporary.lockFd);
    if (temporary.fd >= 0) close(temporary.fd);
    temporary.fd = temporary.lockFd = -1;
}

// Makes the file, or the folder with its lock file, under `unlocked`, and
// opens it into the temporary. Returns 0 or the errno of what failed.
int makeUnlocked(Temporary& temporary, const char* unlocked)
{
    const int folderFd = temporary.folderFd;
    if (temporary.kind == TemporaryKind::FILE) {
        temporary.fd = openat(folderFd, unlocked, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        temporary.lockFd = temporary.fd;
        return temporary.fd < 0 ? errno : 0;
    }
    if (mkdirat(folderFd, unlocked, 0700) != 0) return errno;
    temporary.fd = openat(folderFd, unlocked, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (temporary.fd >= 0)
        temporary.lockFd =
            openat(temporary.fd, FOLDER_LOCK_FILE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (temporary.lockFd >= 0) return 0;
    const int error = errno;
    if (temporary.fd >= 0) close(temporary.fd);
    temporary.fd = -1;
    unlinkat(folderFd, unlocked, AT_REMOVEDIR);
    // Gone already: taken for a leftover by another program, after this one
    // was held up for an hour. Another name will do.
    return error == ENOENT ? EEXIST : error;
}

// One try at making the temporary under a new name: made and locked under
// its unlocked name, then renamed to its locked name. Returns 0, EEXIST to
// try again under another name, or the errno of what failed.
int makeTemporary(Temporary& temporary)
{
    const std::string name = newName(temporary.finalName);
    const std::string unlocked = name + UNLOCKED_MARK;
    if (const int error = makeUnlocked(temporary, unlocked.c_str())) return error;
    const bool folder = temporary.kind == TemporaryKind::FOLDER;
    const LockState lock = tryLockFile(temporary.lockFd);
    int error = lock == LockState::FAILED ? errno : 0;
    // Held by another, or no longer under that name: this program was held
    // up so long that another took its entry for a leftover and removes it.
    const OpenedEntry made{folder, temporary.fd, temporary.lockFd};
    if (error == 0 && (lock == LockState::HELD || !stillNamed(temporary.folderFd, unlocked.c_str(), made))) {
        closeMade(temporary);
        return EEXIST;
    }
    if (error == 0 && renameNoReplace(temporary.folderFd, unlocked.c_str(), name.c_str()) != 0) error = errno;
    if (error != 0) {
        removeTemporaryEntry({temporary.folderFd, unlocked.c_str(), nullptr, folder, temporary.fd, &temporary.lockFd,
                              temporary.finalName.c_str()});
        closeMade(temporary);
        return error;
    }
    temporary.name = name;
    return 0;
}

// A FILE temporary made ready to take its name: its data on disk, the usual
// mode (0666 less the umask), and still the file under its temporary name.
Problem readyFile(Temporary& temporary)
{
    if (fsync(temporary.fd) != 0) return reason(errno);
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(temporary.fd, 0666 & ~mask) != 0) return reason(errno);
    // In a folder others may write in, the name may have been swapped for
    // another file since it was made.
    struct stat ours, named;
    if (fstat(temporary.fd, &ours) != 0) return reason(errno);
    if (fstatat(temporary.folderFd, temporary.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != ours.st_dev || named.st_ino != ours.st_ino)
        return Problem{temporary.name + " is no longer the file this program wrote"};
    return {};
}

}  // namespace

Problem createTemporary(Temporary& temporary, const std::string& folder, const std::string& finalName,
                        TemporaryKind kind, const std::string& leftover)
{
    temporary = Temporary{};
    temporary.kind = kind;
    temporary.folder = folder;
    temporary.finalName = finalName;
    // ".NAME.XXXXXX~" must fit, and so must NAME in the folder's slot.
    if (finalName.size() + 9 > NAME_MAX) return reason(ENAMETOOLONG);
    temporary.folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary.folderFd < 0) return reason(errno);
    ScopeExit closeOnFailure([&] {
        if (temporary.fd < 0) {
            close(temporary.folderFd);
            temporary.folderFd = -1;
        }
    });
    removeLeftovers(temporary.folderFd, finalName, kind, leftover);

    // An interrupt meanwhile waits until the temporary is tracked, and so
    // removed by ending at once.
    holdSuddenEnd();
    ScopeExit release([] { releaseSuddenEnd(); });
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) error = makeTemporary(temporary);
    if (error != 0) return reason(error);
    addEndHook(EndStage::REMOVE_UNFINISHED, removeTemporariesAtOnce);
    track(temporary);
    return {};
}

std::string temporaryPath(const Temporary& temporary)
{
    const std::string folder = temporary.folder.empty() ? "." : temporary.folder;
    const std::string path = folder + "/" + temporary.name;
    return temporary.kind == TemporaryKind::FOLDER ? path + "/" + temporary.finalName : path;
}

Problem commitTemporary(Temporary& temporary)
{
    if (temporary.fd < 0) return reason(EBADF);
    holdSuddenEnd();
    ScopeExit release([] { releaseSuddenEnd(); });
    const char* finalName = temporary.finalName.c_str();

    if (temporary.kind == TemporaryKind::FILE) {
        if (Problem problem = readyFile(temporary)) return problem;
        if (renameat(temporary.folderFd, temporary.name.c_str(), temporary.folderFd, finalName) != 0)
            return reason(errno);
        untrack(temporary);
    } else {
        // The folder is this program's (mode 0700): the file in it is the one
        // its child wrote.
        const int file = openat(temporary.fd, finalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) return reason(errno);
        const bool flushed = fsync(file) == 0;
        const int error = errno;
        close(file);
        if (!flushed) return reason(error);
        if (renameat(temporary.fd, finalName, temporary.folderFd, finalName) != 0) return reason(errno);
        untrack(temporary);
        const std::string unlocked = temporary.name + UNLOCKED_MARK;
        removeTemporaryEntry({temporary.folderFd, temporary.name.c_str(), unlocked.c_str(), true, temporary.fd,
                              &temporary.lockFd, finalName});
    }
    // The rename is durable only once the folder is on disk too.
    fsync(temporary.folderFd);
    closeMade(temporary);
    close(temporary.folderFd);
    temporary.folderFd = -1;
    return {};
}

UnlessTaken commitTemporaryUnlessTaken(Temporary& temporary)
{
    if (temporary.fd < 0 || temporary.kind != TemporaryKind::FILE) return {reason(EBADF)};
    holdSuddenEnd();
    ScopeExit release([] { releaseSuddenEnd(); });
    if (Problem problem = readyFile(temporary)) return {problem};
    struct stat ours;
    // A second name for the file, made only where there is none: link, not
    // rename. Over NFS a link whose reply was lost is tried again and fails
    // with EEXIST although it was made: the file's link count tells.
    if (linkat(temporary.folderFd, temporary.name.c_str(), temporary.folderFd, temporary.finalName.c_str(), 0) != 0) {
        const int error = errno;
        if (error != EEXIST) return {reason(error)};
        if (fstat(temporary.fd, &ours) != 0) return {reason(errno)};
        if (ours.st_nlink < 2) return {{}, true};
    }
    untrack(temporary);
    unlinkat(temporary.folderFd, temporary.name.c_str(), 0);
    fsync(temporary.folderFd);
    closeMade(temporary);
    close(temporary.folderFd);
    temporary.folderFd = -1;
    return {};
}

void discardTemporary(Temporary& temporary)
{
    if (temporary.fd < 0) return;
    untrack(temporary);
    const std::string unlocked = temporary.name + UNLOCKED_MARK;
    removeTemporaryEntry({temporary.folderFd, temporary.name.c_str(), unlocked.c_str(),
                          temporary.kind == TemporaryKind::FOLDER, temporary.fd, &temporary.lockFd,
                          temporary.finalName.c_str()});
    closeMade(temporary);
    close(temporary.folderFd);
    temporary.folderFd = -1;
}
