#include "program_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_info.h"

namespace {

constexpr const char* HELP_USAGE =
    "  -h, --help   show this and exit\n"
    "  --version    show the version and the commit built from, and exit; with\n"
    "               --verbose also what decides the bytes written (renderer,\n"
    "               encoder)\n";

bool isHelpOption(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

bool isOption(const char* arg)
{
    return arg[0] == '-';
}

const ProgramOption* findOption(const ProgramUsage& usage, const char* arg)
{
    for (const ProgramOption& option : usage.options)
        if (std::strcmp(option.name, arg) == 0) return &option;
    return nullptr;
}

}  // namespace

std::string usageText(const ProgramUsage& usage)
{
    std::string text = usage.about;
    text += "Options:\n";
    for (const ProgramOption& option : usage.options) text += option.help;
    text += HELP_USAGE;
    return text + usage.tail;
}

int refuseArguments(const ProgramUsage& usage, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%s", usage.name, problem.c_str(), usageText(usage).c_str());
    return EXIT_WRONG_ARGUMENTS;
}

int readArguments(const ProgramUsage& usage, int argc, char** argv, std::vector<const char*>& operands)
{
    bool help = false, version = false, verbose = false;
    std::vector<const ProgramOption*> given;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((usage.operandsEndOptions && !operands.empty()) || !isOption(arg) ||
            (usage.passedOn && std::strncmp(arg, usage.passedOn, std::strlen(usage.passedOn)) == 0)) {
            operands.push_back(arg);
            continue;
        }
        if (isHelpOption(arg)) {
            help = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "--verbose") == 0) {
            bool& flag = std::strcmp(arg, "--verbose") == 0 ? verbose : version;
            if (flag) return refuseArguments(usage, std::string("option ") + arg + " given twice");
            flag = true;
            continue;
        }
        const ProgramOption* option = findOption(usage, arg);
        if (!option) return refuseArguments(usage, unknownArgument(arg));
        for (const ProgramOption* earlier : given)
            if (earlier == option && !option->repeats)
                return refuseArguments(usage, std::string("option ") + arg + " given twice");
        given.push_back(option);
        if (!option->value) {
            *static_cast<bool*>(option->into) = true;
            continue;
        }
        if (i + 1 == argc || isOption(argv[i + 1]))
            return refuseArguments(usage, std::string("option ") + arg + " needs " + option->value);
        if (Problem problem = option->read(argv[++i], option->into)) return refuseArguments(usage, problem.what);
    }
    if (help) {
        std::fputs(usageText(usage).c_str(), stdout);
        return EXIT_DONE;
    }
    if (verbose && !version) return refuseArguments(usage, "option --verbose goes with --version");
    if (version) {
        std::printf("%s %s (commit %s)\n", usage.name, programVersion(), buildCommit());
        if (verbose && usage.versions) std::fputs(usage.versions().c_str(), stdout);
        return EXIT_DONE;
    }
    return -1;
}

int choosePlace(const ProgramUsage& usage, const std::vector<const char*>& operands, const std::string& outDir,
                const char* file, const char* operandWhat, std::string& place)
{
    if (operands.size() > 1) return refuseArguments(usage, unknownArgument(operands[1]));
    if (!operands.empty() && !outDir.empty())
        return refuseArguments(usage, std::string("give the folder as --out DIR or ") + operandWhat + ", not both");
    const std::string folder = outDir.empty() ? "." : outDir;
    place = !operands.empty() ? operands[0] : !file ? folder : outDir.empty() ? file : folder + "/" + file;
    if (place.empty()) return refuseArguments(usage, "the folder's name is empty");
    return -1;
}

Problem readSizeValue(const char* text, void* into)
{
    return parseFrameSize(text, *static_cast<FrameSize*>(into));
}

Problem readTextValue(const char* text, void* into)
{
    *static_cast<std::string*>(into) = text;
    return {};
}

Problem parseWholeNumber(const char* text, long low, long high, int& value)
{
    const Problem no{"not a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text};
    if (*text < '0' || *text > '9') return no;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || parsed < low || parsed > high) return no;
    value = int(parsed);
    return {};
}

Problem readNumberSetting(const char* name, long low, long high, int& value)
{
    const char* text = std::getenv(name);
    if (!text || !parseWholeNumber(text, low, high, value)) return {};
    return Problem{std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not \"" + text + "\""};
}

std::string unknownArgument(const char* arg)
{
    return std::string(isOption(arg) ? "unknown option " : "unexpected argument ") + arg;
}
