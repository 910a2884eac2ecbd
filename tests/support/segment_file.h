// A segment's file name in a capture folder, written out as a user reads it
// ("segment_320x180_3720_3729.mp4", with the web stream's "_web" before the
// extension): the program tests run the programs as a user does and take no
// name from the code they test.
#pragma once

#include <cstdio>
#include <string>

inline std::string segmentFile(const std::string& size, int first, int last, bool web = false)
{
    char name[96];
    std::snprintf(name, sizeof name, "segment_%s_%04d_%04d%s.mp4", size.c_str(), first, last, web ? "_web" : "");
    return name;
}
