// A program's arguments, of any bytes (a script, another host's command
// line): read against a table of every kind of option the programs have,
// the input cut into arguments at its NUL bytes. The reader goes on, shows
// the usage or the version, or refuses, and the values it sets are of
// their form.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "picture_format.h"
#include "program_options.h"

namespace {

FrameSize size;
std::string folder;
bool flag = false;
std::string repeated;

Problem readRepeated(const char* text, void* into)
{
    *static_cast<std::string*>(into) += std::string(text) + "\n";
    return {};
}

const ProgramOption OPTIONS[] = {
    sizeOption(&size),
    outOption(&folder, "  --out DIR    where\n"),
    {"--flag", nullptr, nullptr, &flag, "  --flag       a flag\n"},
    {"--again", "a word", readRepeated, &repeated, "  --again WORD given again and again\n", true},
};

const ProgramUsage USAGE = {"options_fuzz", "usage: options_fuzz [OPTIONS] FILE...\n", OPTIONS, "", "--pass"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words = {"options_fuzz"};
    for (size_t start = 0; start <= input.size();) {
        const size_t end = std::min(input.find('\0', start), input.size());
        words.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::size = FrameSize{};
    folder.clear();
    flag = false;
    repeated.clear();
    std::vector<const char*> operands;
    const int status = readArguments(USAGE, int(words.size()), argv.data(), operands);
    FUZZ_CHECK(status == -1 || status == EXIT_DONE || status == EXIT_WRONG_ARGUMENTS);
    if (status != -1) return 0;
    FUZZ_CHECK(::size.width >= MIN_FRAME_SIDE && ::size.width <= MAX_FRAME_WIDTH);
    FUZZ_CHECK(::size.height >= MIN_FRAME_SIDE && ::size.height <= MAX_FRAME_HEIGHT);
    for (const char* operand : operands) {
        // Every operand is one of the words, and no option unless passed on.
        FUZZ_CHECK(std::any_of(words.begin() + 1, words.end(), [&](const std::string& w) { return w.data() == operand; }));
        FUZZ_CHECK(operand[0] != '-' || std::string(operand).rfind("--pass", 0) == 0);
    }
    std::string line;
    if (!operands.empty()) (void)choosePlace(USAGE, operands, folder, "file.txt", "as DIR", line);
    return 0;
}
