/*
 * Reads gather in a local string and writes in a temporary, so a failure midway reaches neither
 * the caller's text nor the final name.
 */
#include "whole_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "descriptor_io.h"
#include "temporary_files.h"

Problem readTextFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Problem{std::strerror(errno)};
    std::string read;
    const Problem problem = readAll(fd, read);
    // Closed before the check, so a failed read does not leak the descriptor.
    close(fd);
    if (problem) return problem;
    text = read;
    return {};
}

Problem writeFileInPlace(const std::string& folder, const std::string& name, const std::string& text,
                         const std::string& leftover)
{
    Temporary file;
    Problem problem = createTemporary(file, folder, name, TemporaryKind::FILE, leftover);
    if (!problem) problem = writeAll(file.fd, text.data(), text.size());
    // Skipped after a failed create or write, so the first error is the one returned.
    if (!problem) problem = commitTemporary(file);
    // Runs on every path, even after a failed create or a successful commit.
    discardTemporary(file);
    return problem;
}
