#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupts.h"
#include "notices.h"
#include "scope_exit.h"

namespace {

// The temporaries that removeTemporariesAtOnce removes, in a fixed table a
// signal handler can walk. A slot's fields are complete before it is marked
// used.
struct Slot {
    std::atomic<bool> used{false};
    bool folder = false;
    int folderFd = -1;
    int fd = -1;
    char name[NAME_MAX + 1] = {};
    char entry[NAME_MAX + 1] = {};   // for a folder: the file inside it
};
constexpr int MAX_TEMPORARIES = 8;
Slot slots[MAX_TEMPORARIES];

void track(const Temporary& temporary)
{
    if (temporary.name.size() > NAME_MAX || temporary.finalName.size() > NAME_MAX) return;
    for (Slot& slot : slots) {
        if (slot.used.load()) continue;
        slot.folder = temporary.kind == TemporaryKind::FOLDER;
        slot.folderFd = temporary.folderFd;
        slot.fd = temporary.fd;
        std::strcpy(slot.name, temporary.name.c_str());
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

// ".NAME." followed by six letters or digits, as createTemporary names them.
bool isTemporaryName(const char* entry, const std::string& finalName)
{
    const std::string prefix = "." + finalName + ".";
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0 || std::strlen(entry) != prefix.size() + 6)
        return false;
    for (const char* c = entry + prefix.size(); *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
    return true;
}

// Removes the temporary `entry` of the folder `folderFd`, open as `fd`.
int removeEntry(int folderFd, const char* entry, int fd, bool folder, const char* inside)
{
    if (!folder) return unlinkat(folderFd, entry, 0);
    unlinkat(fd, inside, 0);
    return unlinkat(folderFd, entry, AT_REMOVEDIR);
}

// The end hook: removes every temporary not yet put in place or discarded;
// whether there was one.
bool removeTemporariesAtOnce()
{
    bool removed = false;
    for (Slot& slot : slots) {
        if (!slot.used.exchange(false)) continue;
        removeEntry(slot.folderFd, slot.name, slot.fd, slot.folder, slot.entry);
        removed = true;
    }
    return removed;
}

// With the folder locked: removes every temporary for `finalName` that no
// program holds.
void removeLeftovers(int folderFd, const std::string& finalName, TemporaryKind kind, const std::string& leftover)
{
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = fdopendir(listFd);
    if (!list) {
        close(listFd);
        return;
    }
    const bool folder = kind == TemporaryKind::FOLDER;
    while (const dirent* entry = readdir(list)) {
        if (!isTemporaryName(entry->d_name, finalName)) continue;
        const int fd = openat(folderFd, entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat info;
        const bool rightKind = fstat(fd, &info) == 0 && (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
        if (rightKind && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (removeEntry(folderFd, entry->d_name, fd, folder, finalName.c_str()) == 0)
                passNotice(std::string("removed ") + entry->d_name + ", " + leftover);
            else
                passNotice(std::string("cannot remove ") + entry->d_name + ", " + leftover + ": " +
                          std::strerror(errno));
        }
        close(fd);
    }
    closedir(list);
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

}  // namespace

Problem createTemporary(Temporary& temporary, const std::string& folder, const std::string& finalName,
                        TemporaryKind kind, const std::string& leftover)
{
    temporary = Temporary{};
    temporary.kind = kind;
    temporary.folder = folder;
    temporary.finalName = finalName;
    temporary.folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary.folderFd < 0) return reason(errno);
    ScopeExit closeOnFailure([&] {
        if (temporary.fd < 0) {
            close(temporary.folderFd);
            temporary.folderFd = -1;
        }
    });

    if (flock(temporary.folderFd, LOCK_EX) != 0) return reason(errno);
    ScopeExit unlockFolder([&] { flock(temporary.folderFd, LOCK_UN); });
    removeLeftovers(temporary.folderFd, finalName, kind, leftover);

    for (int attempt = 0; attempt < 100 && temporary.fd < 0; ++attempt) {
        temporary.name = newName(finalName);
        int fd = -1;
        if (kind == TemporaryKind::FILE) {
            fd = openat(temporary.folderFd, temporary.name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } else if (mkdirat(temporary.folderFd, temporary.name.c_str(), 0700) == 0) {
            fd = openat(temporary.folderFd, temporary.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                unlinkat(temporary.folderFd, temporary.name.c_str(), AT_REMOVEDIR);
                errno = error;
            }
        }
        if (fd >= 0) {
            // Nobody else can hold a lock on a temporary this new; the lock
            // says it is in use as long as this program keeps it open.
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                removeEntry(temporary.folderFd, temporary.name.c_str(), fd, kind == TemporaryKind::FOLDER, "");
                close(fd);
                return reason(error);
            }
            temporary.fd = fd;
        } else if (errno != EEXIST) {
            return reason(errno);
        }
    }
    if (temporary.fd < 0) return reason(EEXIST);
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
        if (fsync(temporary.fd) != 0) return reason(errno);
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(temporary.fd, 0666 & ~mask) != 0) return reason(errno);
        // In a folder others may write in, the name may have been swapped
        // for another file since it was made.
        struct stat ours, named;
        if (fstat(temporary.fd, &ours) != 0) return reason(errno);
        if (fstatat(temporary.folderFd, temporary.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != ours.st_dev || named.st_ino != ours.st_ino)
            return Problem{temporary.name + " is no longer the file this program wrote"};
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
        unlinkat(temporary.folderFd, temporary.name.c_str(), AT_REMOVEDIR);
    }
    // The rename is durable only once the folder is on disk too.
    fsync(temporary.folderFd);
    close(temporary.fd);
    close(temporary.folderFd);
    temporary.fd = temporary.folderFd = -1;
    return {};
}

void discardTemporary(Temporary& temporary)
{
    if (temporary.fd < 0) return;
    untrack(temporary);
    removeEntry(temporary.folderFd, temporary.name.c_str(), temporary.fd, temporary.kind == TemporaryKind::FOLDER,
                temporary.finalName.c_str());
    close(temporary.fd);
    close(temporary.folderFd);
    temporary.fd = temporary.folderFd = -1;
}
