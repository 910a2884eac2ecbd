#include "answer_cache.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "sha256.h"
#include "whole_files.h"

namespace {

// A kept answer's file: its key, a line "answer:" and the answer.
const char ANSWER_LINE[] = "\nanswer: ";

std::string answerFile(const std::string& key)
{
    return sha256Of(key);
}

// Whether `text` is one line of text: no line end, no other control byte,
// no DEL.
bool isOneLineOfText(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Makes `path` and the folders above it that are missing.
bool makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

std::string answerFolder(const std::string& kind)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && cache[0] == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        folder = std::string(home) + "/.cache";
    }
    return folder + "/mirasynth/" + kind;
}

bool recallAnswer(const std::string& kind, const std::string& key, std::string& answer)
{
    const std::string folder = answerFolder(kind);
    if (folder.empty()) return false;
    std::string text;
    if (readTextFile(folder + "/" + answerFile(key), text)) return false;
    const std::string kept = keptAnswer(text, key);
    if (kept.empty()) return false;
    answer = kept;
    return true;
}

std::string keptAnswer(const std::string& text, const std::string& key)
{
    const std::string head = key + ANSWER_LINE;
    if (text.size() <= head.size() + 1 || text.compare(0, head.size(), head) != 0 || text.back() != '\n') return "";
    const std::string answer = text.substr(head.size(), text.size() - head.size() - 1);
    if (!isOneLineOfText(answer)) return "";
    return answer;
}

void keepAnswer(const std::string& kind, const std::string& key, const std::string& answer)
{
    const std::string folder = answerFolder(kind);
    if (folder.empty() || answer.empty() || !isOneLineOfText(answer) || !makeFolders(folder)) return;
    (void)writeFileInPlace(folder, answerFile(key), key + ANSWER_LINE + answer + "\n",
                           "an unfinished answer of a program that was killed");
}
