/*
 * Creates, fills, inspects and removes files and folders for tests. TempDir owns its folder from
 * constructor to destructor; the free functions take plain paths and own nothing.
 */
#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mirasynth-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in the pattern with the name it chose.
    path = pattern;
    chmod(path.c_str(), 0777);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights to the folder away, which would stop the removal.
    // Errors are dropped, as a destructor must not throw.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string makeFolder(const std::string& path, unsigned mode)
{
    if (mkdir(path.c_str(), mode_t(mode)) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + path);
    // The umask cuts down the mode given to mkdir, so it is set again here; a folder that was
    // already there gets it too.
    chmod(path.c_str(), mode_t(mode));
    return path;
}

std::string writeFakeProgram(const std::string& folder, const std::string& name, const std::string& script)
{
    makeFolder(folder, 0755);
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    chmod(path.c_str(), 0755);
    return folder;
}

std::string readWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool fileExists(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to nothing counts as missing.
    return stat(path.c_str(), &st) == 0;
}

long fileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return long(st.st_size);
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
