// Temporaries of two programs that write the same file in one folder: each
// is held by its program's lock, which the other sees and leaves alone, so
// that only what a killed program left is ever removed, with its notice;
// a lock that cannot be looked at leaves the entry alone and says why.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "held_child.h"
#include "notices.h"
#include "temp_dir.h"
#include "temporary_files.h"
#include "temporary_leftovers.h"

namespace {

const std::string NAME = "movie.mp4";
const std::string LEFTOVER = "the unfinished movie of a test that was killed";

std::vector<std::string> notices;

void keepNotice(const std::string& text)
{
    notices.push_back(text);
}

// The temporaries for NAME in `folder` and what they are, sorted by name.
std::vector<TemporaryEntry> temporariesIn(const std::string& folder)
{
    std::vector<TemporaryEntry> entries;
    EXPECT_FALSE(findTemporaries(folder, NAME, entries));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

// The names in `folder`, sorted.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a temporary for NAME in `folder` and, for a folder, the file its
// child program would write in it; false if it could not.
bool makeTemporary(Temporary& temporary, const std::string& folder, TemporaryKind kind, const std::string& text)
{
    if (createTemporary(temporary, folder, NAME, kind, LEFTOVER)) return false;
    if (kind == TemporaryKind::FILE) return write(temporary.fd, text.data(), text.size()) == ssize_t(text.size());
    std::ofstream(temporaryPath(temporary)) << text;
    return true;
}

// Another process's temporary is in use as long as it lives: a program that
// writes the same file meanwhile leaves it alone. Killed outright, it leaves
// its temporary, which the next one removes and names.
TEST(TemporaryFiles, AnotherProgramsTemporaryIsLeftAloneUntilItIsKilled)
{
    setNoticeHandler(keepNotice);
    for (const TemporaryKind kind : {TemporaryKind::FILE, TemporaryKind::FOLDER}) {
        TempDir dir;
        const pid_t other = holdInChild([&] {
            Temporary theirs;
            if (!makeTemporary(theirs, dir.path, kind, "theirs")) _exit(3);
        });
        ASSERT_LT(0, other);
        std::vector<TemporaryEntry> found = temporariesIn(dir.path);
        ASSERT_EQ(1u, found.size());
        const std::string theirs = found[0].name;
        EXPECT_EQ(TemporaryState::IN_USE, found[0].state) << found[0].why;
        EXPECT_EQ(kind, found[0].kind);

        notices.clear();
        Temporary mine;
        ASSERT_TRUE(makeTemporary(mine, dir.path, kind, "mine"));
        EXPECT_TRUE(notices.empty()) << notices[0];
        found = temporariesIn(dir.path);
        ASSERT_EQ(2u, found.size());
        for (const TemporaryEntry& entry : found) EXPECT_EQ(TemporaryState::IN_USE, entry.state) << entry.name;
        discardTemporary(mine);

        killHeldChild(other);
        found = temporariesIn(dir.path);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(theirs, found[0].name);
        EXPECT_EQ(TemporaryState::LEFTOVER, found[0].state) << found[0].why;

        ASSERT_TRUE(makeTemporary(mine, dir.path, kind, "mine"));
        EXPECT_EQ(std::vector<std::string>{"removed " + theirs + ", " + LEFTOVER}, notices);
        ASSERT_FALSE(commitTemporary(mine));
        EXPECT_EQ("mine", readWholeFile(dir.file(NAME)));
        EXPECT_EQ(std::vector<std::string>{NAME}, entriesOf(dir.path));
    }
}

// One program makes and puts in place its temporaries over and over while
// another makes and discards its own and looks at all of them: neither ever
// takes a temporary of the other's for a leftover.
TEST(TemporaryFiles, ALiveTemporaryIsNeverTakenForALeftover)
{
    setNoticeHandler(keepNotice);
    for (const TemporaryKind kind : {TemporaryKind::FILE, TemporaryKind::FOLDER}) {
        TempDir dir;
        notices.clear();
        std::fflush(nullptr);
        const pid_t writer = fork();
        if (writer == 0) {
            // A notice here would be the other program's temporary removed.
            setNoticeHandler([](const std::string&) { _exit(5); });
            for (int round = 0; round < 200; ++round) {
                const std::string text = std::to_string(round);
                Temporary temporary;
                if (!makeTemporary(temporary, dir.path, kind, text)) _exit(3);
                if (commitTemporary(temporary)) _exit(4);
                if (readWholeFile(dir.file(NAME)) != text) _exit(6);
            }
            _exit(0);
        }
        ASSERT_LT(0, writer);
        int status = 0, scans = 0, wrong = 0;
        std::string firstWrong;
        while (waitpid(writer, &status, WNOHANG) == 0) {
            Temporary mine;
            if (!makeTemporary(mine, dir.path, kind, "scan")) ++wrong;
            for (const TemporaryEntry& entry : temporariesIn(dir.path)) {
                if (entry.state == TemporaryState::IN_USE || entry.state == TemporaryState::CHANGING) continue;
                if (wrong++ == 0) firstWrong = entry.name + " taken for state " + std::to_string(int(entry.state));
            }
            discardTemporary(mine);
            ++scans;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer ended with status " << status;
        EXPECT_EQ(0, wrong) << firstWrong;
        EXPECT_TRUE(notices.empty()) << notices[0];
        EXPECT_LT(10, scans);
        EXPECT_EQ(std::vector<std::string>{NAME}, entriesOf(dir.path));
    }
}

int noticeFd = -1;

void sendNotice(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(noticeFd, line.data(), line.size()) != ssize_t(line.size())) _exit(7);
}

// A leftover that the program cannot open to lock (another user's, in a
// folder both write in; read-only to its owner too) is left alone, with a
// notice saying why; the program's own temporary is made all the same.
TEST(TemporaryFiles, ALockThatCannotBeLookedAtLeavesTheEntryAloneAndSaysWhy)
{
    TempDir dir;
    killHeldChild(holdInChild([&] {
        Temporary theirs;
        if (createTemporary(theirs, dir.path, NAME, TemporaryKind::FILE, LEFTOVER)) _exit(3);
    }));
    const std::vector<std::string> left = entriesOf(dir.path);
    ASSERT_EQ(1u, left.size());
    ASSERT_EQ(0, chmod(dir.file(left[0]).c_str(), 0400));

    int said[2];
    ASSERT_EQ(0, pipe(said));
    std::fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
        close(said[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        noticeFd = said[1];
        setNoticeHandler(sendNotice);
        Temporary mine;
        if (createTemporary(mine, dir.path, NAME, TemporaryKind::FILE, LEFTOVER)) _exit(4);
        discardTemporary(mine);
        _exit(0);
    }
    close(said[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    close(said[0]);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("left " + left[0] + " alone: cannot tell whether a program holds it: Permission denied\n", text);
    EXPECT_EQ(left, entriesOf(dir.path));
}

}  // namespace
