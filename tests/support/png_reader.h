// Reads a PNG picture for the tests, with libpng.
#pragma once

#include <string>
#include <vector>

struct PngPicture {
    int width = 0;
    int height = 0;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<unsigned char> pixels;   // RGB rows, top row first
    std::string error;                   // set when the file could not be read
};

PngPicture readPng(const std::string& path);
