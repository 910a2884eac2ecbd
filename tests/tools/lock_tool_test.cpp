// mirasynth-lock as a job script runs it: the command runs under the lock
// with its own arguments and this program's streams, its status is passed
// on, and a second run is refused, naming the holder, for as long as the
// holder lives; killed outright, the holder takes the lock and its command
// with it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "held_child.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

TEST(LockTool, RunsTheCommandUnderTheLockAndPassesItsStatusOn)
{
    TempDir dir;
    const std::string lock = dir.file("run.lock");
    ProgramOptions options;
    options.input = "from standard input\n";
    // The command's parent is the lock tool, whose line the lock file holds.
    ProgramRun run = runProgram(builtProgram("mirasynth-lock"),
                                {lock, "sh", "-c", "echo $PPID; cat \"$0\"; cat; echo \"$@\"; exit 7", lock, "-v",
                                 "--help"},
                                options);
    EXPECT_EQ(7, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    const std::string parent = run.out.substr(0, run.out.find('\n'));
    EXPECT_EQ(parent + "\n" + parent + " " + hostName() + "\nfrom standard input\n-v --help\n", run.out);
    EXPECT_EQ("", readWholeFile(lock));

    run = runProgram(builtProgram("mirasynth-lock"), {lock, "sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(SIGTERM, run.endedBySignal) << run.exitStatus << run.err;
    run = runProgram(builtProgram("mirasynth-lock"), {lock, dir.file("missing")});
    EXPECT_EQ(127, run.exitStatus);
    EXPECT_EQ("mirasynth: cannot run " + dir.file("missing") + ": No such file or directory\n", run.err);
}

TEST(LockTool, ASecondRunIsRefusedNamingTheHolderUntilTheHolderIsKilled)
{
    TempDir dir;
    const std::string lock = dir.file("run.lock");
    const std::string ran = dir.file("ran");
    std::atomic<pid_t> holder{-1};
    ProgramRun held;
    std::thread first([&] {
        ProgramOptions options;
        options.watch = [&](pid_t pid, const std::string&) { holder = pid; };
        held = runProgram(builtProgram("mirasynth-lock"), {lock, "sleep", "60"}, options);
    });
    for (int wait = 0; wait < 1000 && (holder.load() <= 0 || readWholeFile(lock).empty()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ProgramRun run = runProgram(builtProgram("mirasynth-lock"), {lock, "touch", ran});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("mirasynth: " + lock + " is in use by process " + std::to_string(holder.load()) + " on host " +
                  hostName() + "\n",
              run.err);
    EXPECT_FALSE(fileExists(ran));

    // The holder's sleep dies with it, or its run would last a minute.
    const auto killedAt = std::chrono::steady_clock::now();
    kill(holder.load(), SIGKILL);
    first.join();
    EXPECT_EQ(SIGKILL, held.endedBySignal);
    EXPECT_GT(std::chrono::seconds(10), std::chrono::steady_clock::now() - killedAt);
    run = runProgram(builtProgram("mirasynth-lock"), {lock, "touch", ran});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_TRUE(fileExists(ran));
}

}  // namespace
