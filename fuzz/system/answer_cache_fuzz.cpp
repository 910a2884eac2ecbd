// A kept answer's file, as the cache folder may hold it after a crash, a
// full disk or another build: the input up to its first NUL is the key
// asked for, the rest the file's text. An answer recalled is one line of
// text, and the file is exactly what keeping it writes.
#include <string>

#include "answer_cache.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\0');
    if (end == std::string::npos) return 0;
    const std::string key = input.substr(0, end), text = input.substr(end + 1);
    const std::string answer = keptAnswer(text, key);
    if (answer.empty()) return 0;
    for (unsigned char c : answer) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    FUZZ_CHECK(text == key + "\nanswer: " + answer + "\n");
    return 0;
}
