// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes the folder with exactly these permissions (whatever the umask) and
// returns its path.
std::string makeFolder(const std::string& path, unsigned mode);

// Writes an executable shell script `folder`/`name` running `script`, for a
// stand-in of an outside program found on PATH; returns `folder`.
std::string writeFakeProgram(const std::string& folder, const std::string& name, const std::string& script);

std::string readWholeFile(const std::string& path);
// The names of the folder's entries, hidden ones too, sorted.
std::vector<std::string> entriesOf(const std::string& folder);
bool fileExists(const std::string& path);
long fileSize(const std::string& path);   // -1 if missing
