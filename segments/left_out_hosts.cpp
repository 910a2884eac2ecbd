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

Problem leftOutHosts(const std::string& dir, const FrameSize& size, const RendererRecord* renderer,
                     std::vector<LeftOutHost>& hosts)
{
    hosts.clear();
    const std::string folder = dir + "/" + leftOutFolderName(size);
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        if (errno == ENOENT) return {};
        return Problem{"cannot read " + folder + ": " + std::strerror(errno)};
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(listing);
    std::sort(names.begin(), names.end());
    if (!renderer) return {};
    const std::string kind = rendererKind(*renderer);
    for (const std::string& name : names) {
        std::string text;
        std::vector<TextField> fields;
        if (readTextFile(folder + "/" + name, text) || parseRecordText(text, FORMAT_LINE, "note", fields)) continue;
        const std::string *host = fieldValue(fields, "host"), *why = fieldValue(fields, "why"),
                          *itsKind = fieldValue(fields, "kind");
        if (!host || !why || !itsKind || *itsKind == kind) continue;
        hosts.push_back({*host, *why, *itsKind});
    }
    return {};
}

std::string hostName()
{
    if (const char* given = std::getenv("MIRASYNTH_HOST"); given && *given) return given;
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}
