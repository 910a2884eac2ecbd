/*
 * Handles temporaries as folder entries: tells their names from others, opens one with whatever
 * carries its lock, and renames or removes it. A caller lists names, opens one with openEntry,
 * tries or tests the lock through lockFd, and asks stillNamed before acting on the name. A name
 * may lead elsewhere between two calls, so identity is judged by device and inode. No lock is
 * taken here.
 */
#include "temporary_entries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `name` in `folderFd` leads to the open file `fd`.
bool leadsTo(int folderFd, const char* name, int fd)
{
    struct stat named, opened;
    return fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
           sameFile(named, opened);
}

}  // namespace

TemporaryName temporaryName(const char* entry, const std::string& finalName)
{
    const std::string prefix = "." + finalName + ".";
    // For "a.mp4", ".a.mp4.Xy12Z9" is LOCKED, ".a.mp4.Xy12Z9~" UNLOCKED and ".a.mp4.part" NONE:
    // its ending zero is no letter or digit, so nothing past it is read.
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return TemporaryName::NONE;
    const char* random = entry + prefix.size();
    for (int i = 0; i < 6; ++i)
        if (!isLetterOrDigit(random[i])) return TemporaryName::NONE;
    if (random[6] == '\0') return TemporaryName::LOCKED;
    if (random[6] == UNLOCKED_MARK && random[7] == '\0') return TemporaryName::UNLOCKED;
    return TemporaryName::NONE;
}

int listTemporaries(int folderFd, const std::string& finalName, std::vector<std::string>& names)
{
    // Opened anew, since closedir closes this descriptor while folderFd stays the caller's.
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return errno;
    DIR* list = fdopendir(listFd);
    if (!list) {
        const int error = errno;
        close(listFd);
        return error;
    }
    // readdir returns null at the end and on failure alike; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    while (const dirent* entry = readdir(list)) {
        if (temporaryName(entry->d_name, finalName) != TemporaryName::NONE) names.push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    closedir(list);
    return error;
}

int openEntry(int folderFd, const char* name, bool forTaking, OpenedEntry& entry)
{
    entry = OpenedEntry{};
    struct stat named;
    if (fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) return ENOTSUP;
    entry.folder = S_ISDIR(named.st_mode);
    // O_NONBLOCK keeps the open from waiting if a FIFO has replaced the file since the check
    // above.
    const int mode = (forTaking ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    entry.fd = openat(folderFd, name, entry.folder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : mode);
    if (entry.fd < 0) return errno;
    int error = 0;
    if (!entry.folder) {
        entry.lockFd = entry.fd;
    } else if ((entry.lockFd = openat(entry.fd, FOLDER_LOCK_FILE, mode)) < 0) {
        // A missing lock file is no failure: lockFd stays -1 for the caller to judge.
        if (errno != ENOENT) error = errno;
    } else {
        struct stat lock;
        if (fstat(entry.lockFd, &lock) != 0) error = errno;
        else if (!S_ISREG(lock.st_mode)) error = ENOTSUP;
    }
    // Removing the lock file updates the folder's mtime, so reading it afterwards makes a folder
    // just found without one look recent.
    if (error == 0 && fstat(entry.fd, &entry.info) != 0) error = errno;
    if (error == 0 && !sameFile(named, entry.info)) error = ESTALE;
    if (error != 0) closeEntry(entry);
    return error;
}

void closeEntry(OpenedEntry& entry)
{
    // A file's lockFd is fd itself and must be closed only once.
    if (entry.lockFd >= 0 && entry.lockFd != entry.fd) close(entry.lockFd);
    if (entry.fd >= 0) close(entry.fd);
    entry.fd = entry.lockFd = -1;
}

bool isUnsettled(const OpenedEntry& entry)
{
    return std::time(nullptr) - entry.info.st_mtime < UNSETTLED_SECONDS;
}

bool stillNamed(int folderFd, const char* name, const OpenedEntry& entry)
{
    if (!leadsTo(folderFd, name, entry.fd)) return false;
    return !entry.folder || entry.lockFd < 0 || leadsTo(entry.fd, FOLDER_LOCK_FILE, entry.lockFd);
}

int renameNoReplace(int folderFd, const char* from, const char* to)
{
    if (renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) return 0;
    // Other errors, EEXIST included, are a real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A file system that cannot refuse to replace (NFS): the name is looked
    // at first. Only a temporary made meanwhile under the same six random
    // letters could slip in between.
    struct stat existing;
    if (fstatat(folderFd, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return renameat(folderFd, from, folderFd, to);
}

int removeTemporaryEntry(const EntryToRemove& entry)
{
    if (!entry.folder) return unlinkat(entry.folderFd, entry.name, 0);
    // May fail harmlessly: the file may be unwritten or already moved out by commitTemporary.
    unlinkat(entry.fd, entry.inside, 0);
    // Under its locked name the folder is never without its lock.
    const char* name = entry.name;
    if (entry.unlockedName && renameNoReplace(entry.folderFd, name, entry.unlockedName) == 0) name = entry.unlockedName;
    // Renaming leaves the folder's own mtime as it was; without a new one, a folder over an hour
    // old would pass for a leftover once its lock goes.
    futimens(entry.fd, nullptr);
    if (entry.lockFd && *entry.lockFd >= 0) close(*entry.lockFd);
    if (entry.lockFd) *entry.lockFd = -1;
    unlinkat(entry.fd, FOLDER_LOCK_FILE, 0);
    // Fails if anything is still inside, so earlier ignored failures show here.
    return unlinkat(entry.folderFd, name, AT_REMOVEDIR);
}
