// Answers kept between runs: recalled only for the very key they were kept
// with, never from a damaged file, and a cache folder that cannot be had
// only means no answer.
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "answer_cache.h"
#include "env_setting.h"
#include "sha256.h"
#include "temp_dir.h"

namespace {

const std::string KEY = "program: 1234\nlibrary: /lib/libx.so 1 2 3 4.5\nsize: 64x64";
const std::string OTHER_KEY = "program: 1234\nlibrary: /lib/libx.so 1 2 3 4.6\nsize: 64x64";

TEST(AnswerCache, RecallsWhatWasKeptForTheSameKeyOnly)
{
    TempDir dir;
    EnvSetting cache("XDG_CACHE_HOME", dir.path.c_str());
    EXPECT_EQ(dir.path + "/mirasynth/fingerprints", answerFolder("fingerprints"));
    std::string answer;
    EXPECT_FALSE(recallAnswer("fingerprints", KEY, answer));

    keepAnswer("fingerprints", KEY, "abc");
    ASSERT_TRUE(recallAnswer("fingerprints", KEY, answer));
    EXPECT_EQ("abc", answer);
    EXPECT_FALSE(recallAnswer("fingerprints", OTHER_KEY, answer));
    EXPECT_FALSE(recallAnswer("encoders", KEY, answer));

    // Kept again, the new answer replaces the old, and nothing else is left.
    keepAnswer("fingerprints", KEY, "def");
    ASSERT_TRUE(recallAnswer("fingerprints", KEY, answer));
    EXPECT_EQ("def", answer);
    EXPECT_EQ(std::vector<std::string>{sha256Of(KEY)}, entriesOf(dir.path + "/mirasynth/fingerprints"));
}

TEST(AnswerCache, AFileThatIsNotTheKeysAnswerIsNoAnswer)
{
    TempDir dir;
    EnvSetting cache("XDG_CACHE_HOME", dir.path.c_str());
    keepAnswer("fingerprints", KEY, "abc");
    const std::string file = dir.path + "/mirasynth/fingerprints/" + sha256Of(KEY);
    const std::string cases[] = {
        OTHER_KEY + "\nanswer: abc\n",   // another key under this key's name
        KEY + "\nanswer: abc",           // cut before its end
        KEY + "\nanswer: \n",            // no answer
        KEY + "\n",                      // no answer line
        KEY + "\nanswer: abc\ndef\n",    // more than one line
        KEY + "\nanswer: abc\r\n",      // a byte that is no text
        KEY + "\nanswer: a" + std::string(1, '\0') + "c\n",
        KEY + "\nanswer: a\tc\n",
        KEY + "\nanswer: a\x7f\n",
        KEY.substr(0, KEY.size() - 1) + "\nanswer: abc\n",   // a key cut short
        "",
    };
    for (const std::string& text : cases) {
        std::ofstream(file, std::ios::trunc) << text;
        std::string answer;
        EXPECT_FALSE(recallAnswer("fingerprints", KEY, answer)) << text;
        EXPECT_EQ("", keptAnswer(text, KEY)) << text;
    }
    // An answer that is no line of text is not kept either.
    for (const std::string& answer : {std::string("a\tb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        keepAnswer("encoders", KEY, answer);
        std::string recalled;
        EXPECT_FALSE(recallAnswer("encoders", KEY, recalled)) << answer;
    }
    // Bytes that are not UTF-8 are text all the same.
    EXPECT_EQ("caf\xe9", keptAnswer(KEY + "\nanswer: caf\xe9\n", KEY));
}

TEST(AnswerCache, NoFolderMeansNoAnswerAndNoFailure)
{
    TempDir dir;
    std::string answer;
    {
        // Neither XDG_CACHE_HOME nor HOME as an absolute path: no cache.
        EnvSetting cache("XDG_CACHE_HOME", "relative"), home("HOME", nullptr);
        EXPECT_EQ("", answerFolder("fingerprints"));
        keepAnswer("fingerprints", KEY, "abc");
        EXPECT_FALSE(recallAnswer("fingerprints", KEY, answer));
    }
    {
        // HOME stands in for an unset XDG_CACHE_HOME.
        EnvSetting cache("XDG_CACHE_HOME", nullptr), home("HOME", dir.path.c_str());
        EXPECT_EQ(dir.path + "/.cache/mirasynth/encoders", answerFolder("encoders"));
    }
    if (geteuid() != 0) {
        // A folder that cannot be written keeps nothing, and says nothing.
        EnvSetting cache("XDG_CACHE_HOME", makeFolder(dir.file("locked"), 0555).c_str());
        keepAnswer("fingerprints", KEY, "abc");
        EXPECT_FALSE(recallAnswer("fingerprints", KEY, answer));
    }
    // A file where the folder should be: the same.
    std::ofstream(dir.file("plain")) << "x";
    EnvSetting cache("XDG_CACHE_HOME", dir.file("plain").c_str());
    keepAnswer("fingerprints", KEY, "abc");
    EXPECT_FALSE(recallAnswer("fingerprints", KEY, answer));
}

}  // namespace
