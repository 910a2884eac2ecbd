#include "temporary_leftovers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "file_locks.h"
#include "notices.h"
#include "scope_exit.h"
#include "temporary_entries.h"

namespace {

// Whether openEntry's error means there is no temporary there to speak of:
// gone, no file or folder, or another one by now.
bool isNoTemporary(int error)
{
    return error == ENOENT || error == ENOTSUP || error == ESTALE;
}

void leaveAlone(const std::string& name, int error)
{
    passNotice("left " + name + " alone: cannot tell whether a program holds it: " + std::strerror(error));
}

// Removes the leftover `name`, open as `entry`, and says so.
void removeLeftover(int folderFd, const std::string& name, OpenedEntry& entry, const std::string& finalName,
                    const std::string& leftover)
{
    const std::string unlocked = name + UNLOCKED_MARK;
    const bool locked = temporaryName(name.c_str(), finalName) == TemporaryName::LOCKED;
    if (removeTemporaryEntry({folderFd, name.c_str(), locked ? unlocked.c_str() : nullptr, entry.folder, entry.fd,
                              &entry.lockFd, finalName.c_str()}) == 0)
        passNotice("removed " + name + ", " + leftover);
    else
        passNotice("cannot remove " + name + ", " + leftover + ": " + std::strerror(errno));
}

// Removes the temporary `name` if it is a leftover of `kind`.
void removeIfLeftover(int folderFd, const std::string& name, const std::string& finalName, TemporaryKind kind,
                      const std::string& leftover)
{
    OpenedEntry entry;
    const int error = openEntry(folderFd, name.c_str(), true, entry);
    ScopeExit close([&] { closeEntry(entry); });
    // One of the other kind is another writer's of that name, not this one's
    // to judge.
    if (isNoTemporary(error) || entry.folder != (kind == TemporaryKind::FOLDER)) return;
    if (error != 0) return leaveAlone(name, error);
    // Unlocked for a moment while it is made or removed, however it is named.
    const bool unlockedName = temporaryName(name.c_str(), finalName) == TemporaryName::UNLOCKED;
    if ((unlockedName || entry.lockFd < 0) && isUnsettled(entry)) return;
    if (entry.lockFd < 0) {
        // A folder without a lock file, left by a program killed as it
        // removed it: nobody can hold it.
        if (stillNamed(folderFd, name.c_str(), entry)) removeLeftover(folderFd, name, entry, finalName, leftover);
        return;
    }
    switch (tryLockFile(entry.lockFd)) {
    case LockState::TAKEN:
        // Removed by name, so only while the name still leads to what is
        // locked here.
        if (stillNamed(folderFd, name.c_str(), entry)) removeLeftover(folderFd, name, entry, finalName, leftover);
        break;
    case LockState::FAILED:
        leaveAlone(name, errno);
        break;
    default:
        break;
    }
}

// What the temporary `name` is, found without taking its lock; false when
// there is no temporary there any more.
bool lookAt(int folderFd, const std::string& name, const std::string& finalName, TemporaryEntry& found)
{
    found = TemporaryEntry{};
    found.name = name;
    OpenedEntry entry;
    const int error = openEntry(folderFd, name.c_str(), false, entry);
    found.kind = entry.folder ? TemporaryKind::FOLDER : TemporaryKind::FILE;
    if (error != 0) {
        found.why = std::strerror(error);
        return !isNoTemporary(error);
    }
    ScopeExit close([&] { closeEntry(entry); });
    const bool unlockedName = temporaryName(name.c_str(), finalName) == TemporaryName::UNLOCKED;
    const LockState lock = entry.lockFd < 0 ? LockState::FREE : testLockFile(entry.lockFd);
    if (lock == LockState::FAILED) {
        found.why = std::strerror(errno);
    } else if (lock == LockState::HELD) {
        found.state = TemporaryState::IN_USE;
    } else {
        // Its program may have put it in place or removed it meanwhile,
        // letting go of its lock.
        if (!stillNamed(folderFd, name.c_str(), entry)) return false;
        const bool changing = (unlockedName || entry.lockFd < 0) && isUnsettled(entry);
        found.state = changing ? TemporaryState::CHANGING : TemporaryState::LEFTOVER;
    }
    return true;
}

}  // namespace

void removeLeftovers(int folderFd, const std::string& finalName, TemporaryKind kind, const std::string& leftover)
{
    std::vector<std::string> names;
    listTemporaries(folderFd, finalName, names);   // those it could list, if it failed halfway
    for (const std::string& name : names) removeIfLeftover(folderFd, name, finalName, kind, leftover);
}

Problem findTemporaries(const std::string& folder, const std::string& finalName, std::vector<TemporaryEntry>& entries)
{
    entries.clear();
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return Problem{std::strerror(errno)};
    ScopeExit closeFolder([&] { close(folderFd); });
    std::vector<std::string> names;
    if (const int error = listTemporaries(folderFd, finalName, names)) return Problem{std::strerror(error)};
    for (const std::string& name : names) {
        TemporaryEntry found;
        if (lookAt(folderFd, name, finalName, found)) entries.push_back(found);
    }
    return {};
}
