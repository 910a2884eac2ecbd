// Reading the capture's sound files back: RIFF/WAVE files of integer PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problem.h"

struct PcmWave {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;                     // 16 or 32
    std::vector<unsigned char> data;  // the data chunk, little-endian samples

    // Sample frames in the file.
    int64_t frames() const { return channels > 0 ? int64_t(data.size()) / (channels * bits / 8) : 0; }

    // Sample `index` (frame × channels + channel) scaled so that the largest
    // value the wave writer stores, 2^(bits-1) - 1, is 1.0.
    double sample(int64_t index) const;
};

// Reads a PCM WAV file of 16 or 32 bits. The Problem says what is wrong
// with it: "No such file or directory", "not a WAV file", ...
Problem readPcmWave(const std::string& path, PcmWave& wave);

// Reads the bytes of a PCM WAV file of 16 or 32 bits, as readPcmWave does.
Problem parsePcmWave(const std::vector<unsigned char>& bytes, PcmWave& wave);
