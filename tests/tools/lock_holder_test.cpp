// mirasynth-lock --holder as the farm scripts ask it, run again under the
// folder's lock: the command under the lock finds its parent, the lock
// tool, named; a lock that is free, missing, or whose line names another
// host names nobody.
#include <gtest/gtest.h>
#include <string>

#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(LockTool, TheHolderIsTheProcessOfThisHostThatHoldsTheLock)
{
    TempDir dir;
    const std::string lock = dir.file("run.lock");
    const std::string tool = builtProgram("mirasynth-lock");
    EXPECT_EQ("", runProgram(tool, {"--holder", lock}).out);   // no such file
    ProgramRun run = runProgram(tool, {lock, "sh", "-c", "echo $PPID; \"$0\" --holder \"$1\"", tool, lock});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    const std::string parent = run.out.substr(0, run.out.find('\n') + 1);
    EXPECT_EQ(parent + parent, run.out);
    run = runProgram(tool, {"--holder", lock});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.out);   // free once its holder is done

    // Held, with a line that names another host's process.
    run = runProgram(tool, {lock, "sh", "-c", "echo \"$PPID render9\" > \"$1\"; \"$0\" --holder \"$1\"", tool, lock});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(2, runProgram(tool, {"--holder", lock, "true"}).exitStatus);
}

}  // namespace
