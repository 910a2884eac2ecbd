// Children that each write a file, finished as a set in one call: every
// file in place when all of them wrote theirs, none when one failed (its
// exit, or a file its check refuses), the failure's last line kept, and
// nothing left under a temporary name either way.
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

#include "file_children.h"
#include "temp_dir.h"

namespace {

// A child that reads its input to the end, says a line on standard error
// and writes `name` into its folder with `text`, then exits with `status`.
void startWriter(FileChild& child, const std::string& folder, const std::string& name, const std::string& text,
                 int status)
{
    child.name = "writer of " + name;
    child.child.args = {"/bin/sh", "-c",
                        "cat >/dev/null; echo \"said by " + name + "\" >&2; printf %s '" + text + "' > " + name +
                            "; exit " + std::to_string(status)};
    FileChildPlace place;
    place.folder = folder;
    place.fileName = name;
    place.leftover = "a test's file";
    ASSERT_FALSE(startFileChild(child, place));
}

Problem refuseEmpty(const std::string& path, const std::string& name)
{
    return readWholeFile(path).empty() ? Problem{name + " is empty"} : Problem{};
}

TEST(FileChildren, AllFilesAreKeptOrNone)
{
    struct Case {
        const char* what;
        int secondStatus;
        const char* secondText;
        bool kept;
        std::string problem;   // of the second child, the one that failed
    };
    const Case cases[] = {
        {"both finish", 0, "b", true, ""},
        {"the second exits with 3", 3, "b", false, "/bin/sh exited with status 3"},
        {"the second's file is refused", 0, "", false, "b.txt is empty"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FileChild first, second;
        startWriter(first, dir.path, "a.txt", "a", 0);
        startWriter(second, dir.path, "b.txt", c.secondText, c.secondStatus);
        second.checkFile = refuseEmpty;
        FileChild* const children[] = {&first, &second};
        const FileChildrenEnd end = finishFileChildren(children, true);
        EXPECT_EQ(c.kept ? -1 : 1, end.failed) << c.what;
        EXPECT_EQ(c.problem, end.children[1].problem.what) << c.what;
        EXPECT_EQ("said by b.txt", end.children[1].lastLine) << c.what;
        EXPECT_EQ(c.kept, fileExists(dir.file("a.txt"))) << c.what;
        EXPECT_EQ(c.kept, fileExists(dir.file("b.txt"))) << c.what;
        const std::vector<std::string> left = c.kept ? std::vector<std::string>{"a.txt", "b.txt"}
                                                     : std::vector<std::string>{};
        EXPECT_EQ(left, entriesOf(dir.path)) << c.what;
    }
}

}  // namespace
