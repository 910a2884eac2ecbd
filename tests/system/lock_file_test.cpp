// A lock file between two programs: the second is told who holds it, until
// the holder is killed; a lock file that cannot be opened to lock is a
// failure said as such, never taken for one in use.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "held_child.h"
#include "lock_file.h"
#include "temp_dir.h"

namespace {

TEST(LockFile, TheSecondIsToldWhoHoldsItUntilTheHolderIsKilled)
{
    TempDir dir;
    const std::string path = dir.file("run.lock");
    const pid_t holder = holdInChild([&] {
        LockFile lock;
        if (takeLockFile(lock, path)) _exit(3);
    });
    ASSERT_LT(0, holder);
    LockFile mine;
    EXPECT_EQ(path + " is in use by process " + std::to_string(holder) + " on host " + hostName(),
              takeLockFile(mine, path).what);
    EXPECT_EQ(-1, mine.fd);

    killHeldChild(holder);
    ASSERT_FALSE(takeLockFile(mine, path));
    EXPECT_EQ(std::to_string(getpid()) + " " + hostName() + "\n", readWholeFile(path));
    // The lock is the open file's: a second open of it in this same process
    // finds it in use too.
    LockFile again;
    EXPECT_EQ(path + " is in use by process " + std::to_string(getpid()) + " on host " + hostName(),
              takeLockFile(again, path).what);
    releaseLockFile(mine);
    EXPECT_EQ("", readWholeFile(path));
    ASSERT_FALSE(takeLockFile(again, path));
    releaseLockFile(again);
}

// Runs `body` as user 65534 when run as root, in a child; its exit status.
template <typename Body>
int asAnotherUser(Body body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LockFile, OneThatCannotBeOpenedReadWriteIsAFailureNotInUse)
{
    TempDir dir;
    const std::string folder = makeFolder(dir.file("folder.lock"), 0755);
    LockFile lock;
    EXPECT_EQ("cannot lock " + folder + ": Is a directory", takeLockFile(lock, folder).what);

    const std::string closed = makeFolder(dir.file("closed"), 0555);
    const std::string path = closed + "/run.lock";
    EXPECT_EQ(0, asAnotherUser([&] {
        LockFile theirs;
        return takeLockFile(theirs, path).what == "cannot lock " + path + ": Permission denied" ? 0 : 4;
    }));
    EXPECT_FALSE(fileExists(path));
}

}  // namespace
