// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readWholeFile(const std::string& path);
bool fileExists(const std::string& path);
long fileSize(const std::string& path);   // -1 if missing
