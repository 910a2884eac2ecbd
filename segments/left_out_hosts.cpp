#include "left_out_hosts.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record_text.h"

namespace {

constexpr const char* FORMAT_LINE = "mirasynth left-out host 1";
const char* const FIELD_NAMES[] = {"host", "why", "kind"};

// A host's name as a file name: letters, digits, '.', '-' and '_' as they
// are, anything else '_'; never "." or "..".
std::string entryName(const std::string& host)
{
    std::string name;
    for (char c : host) name += (std::isalnum((unsigned char)c) || c == '.' || c == '-' || c == '_') ? c : '_';
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

}  // namespace

std::string leftOutFolderName(const FrameSize& size)
{
    return "left_out_" + size.text();
}

Problem noteLeftOutHost(const std::string& dir, const FrameSize& size, const LeftOutHost& host)
{
    const std::string folder = dir + "/" + leftOutFolderName(size);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Problem{"cannot make " + folder + ": " + std::strerror(errno)};
    const std::string text =
        recordTextOf(FORMAT_LINE, {{"host", host.host}, {"why", host.why}, {"kind", host.kind}});
    if (Problem problem = writeFileInPlace(folder, entryName(host.host), text,
                                           "an unfinished note of a host left out, of a program that was killed"))
        return Problem{"cannot write " + folder + "/" + entryName(host.host) + ": " + problem.what};
    return {};
}

Problem forgetLeftOutHost(const std::string& dir, const FrameSize& size, const std::string& host)
{
    const std::string path = dir + "/" + leftOutFolderName(size) + "/" + entryName(host);
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Problem{"cannot remove " + path + ": " + std::strerror(errno)};
    return {};
}

LeftOutNotes leftOutHosts(const std::string& dir, const FrameSize& size, const RendererRecord* renderer)
{
    LeftOutNotes notes;
    const std::string folderName = leftOutFolderName(size);
    const std::string folder = dir + "/" + folderName;
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        if (errno != ENOENT) notes.problem = Problem{"cannot read " + folder + ": " + std::strerror(errno)};
        return notes;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(listing);
    std::sort(names.begin(), names.end());
    const std::string kind = renderer ? rendererKind(*renderer) : "";
    for (const std::string& name : names) {
        std::string text;
        LeftOutHost host;
        if (readTextFile(folder + "/" + name, text)) continue;
        if (Problem problem = parseLeftOutNote(text, name, host)) {
            notes.damaged.push_back(inRecordFile(folderName + "/" + name, problem));
            continue;
        }
        if (renderer && host.kind != kind) notes.hosts.push_back(host);
    }
    return notes;
}

Problem parseLeftOutNote(const std::string& text, const std::string& name, LeftOutHost& host)
{
    const RecordReading reading = readRecordText(text, FORMAT_LINE, "note of a host left out", FIELD_NAMES);
    if (reading.problem) return reading.problem;
    const TextField* fields[3];
    for (int i = 0; i < 3; ++i) {
        fields[i] = findField(reading.fields, FIELD_NAMES[i]);
        if (Problem problem = missingField(fields[i], FIELD_NAMES[i])) return problem;
    }
    const TextField &itsHost = *fields[0], &why = *fields[1], &kind = *fields[2];
    if (itsHost.value.empty()) return fieldProblem(itsHost, "its host is empty");
    if (entryName(itsHost.value) != name)
        return fieldProblem(itsHost, "its host " + shownText(itsHost.value) + " is not the host its name says");
    if (why.value.empty()) return fieldProblem(why, "its why is empty");
    if (!isSha256Text(kind.value)) return fieldProblem(kind, "its kind is no SHA-256: " + shownText(kind.value));
    host = {itsHost.value, why.value, kind.value};
    return {};
}

std::string hostName()
{
    if (const char* given = std::getenv("MIRASYNTH_HOST"); given && *given) return given;
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}
