#include "program_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool isHelpOption(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

bool isOption(const char* arg)
{
    return arg[0] == '-';
}

int showUsage(const ProgramUsage& usage)
{
    std::fputs(usage.text, stdout);
    return 0;
}

int refuseArguments(const ProgramUsage& usage, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%s", usage.name, problem.c_str(), usage.text);
    return EXIT_WRONG_ARGUMENTS;
}

bool parseWholeNumber(const char* text, long low, long high, int& value)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
    value = int(parsed);
    return true;
}

std::string unknownArgument(const char* arg)
{
    return std::string(isOption(arg) ? "unknown option " : "unexpected argument ") + arg;
}

int readSizeOption(const ProgramUsage& usage, int argc, char** argv, int& i, FrameSize& size, bool& sizeGiven)
{
    if (std::strcmp(argv[i], "--size") != 0) return -1;
    if (sizeGiven) return refuseArguments(usage, "option --size given twice");
    if (++i == argc) return refuseArguments(usage, "option --size needs a size WIDTHxHEIGHT");
    if (Problem problem = parseFrameSize(argv[i], size)) return refuseArguments(usage, problem.what);
    sizeGiven = true;
    return 0;
}

int readArguments(const ProgramUsage& usage, int argc, char** argv, const char** path, const char* flag,
                  bool* flagGiven, FrameSize* size)
{
    bool help = false, pathGiven = false, flagSeen = false, sizeSeen = false;
    FrameSize sizeRead;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (size) {
            const int status = readSizeOption(usage, argc, argv, i, sizeRead, sizeSeen);
            if (status > 0) return status;
            if (status == 0) continue;
        }
        if (isHelpOption(arg)) {
            help = true;
        } else if (flag && std::strcmp(arg, flag) == 0) {
            if (flagSeen) return refuseArguments(usage, std::string("option ") + arg + " given twice");
            flagSeen = true;
        } else if (isOption(arg) || !path || pathGiven) {
            return refuseArguments(usage, unknownArgument(arg));
        } else {
            *path = arg;
            pathGiven = true;
        }
    }
    if (flagGiven) *flagGiven = flagSeen;
    if (size) *size = sizeRead;
    return help ? showUsage(usage) : -1;
}
