// In-memory RIFF/WAVE PCM file: a 44-byte header, a sample buffer filled
// frame by frame with 8-, 16- or 32-bit integers, and a save in two writes.
#pragma once

#include <cstdint>

#include "problem.h"

struct WaveHeader {
    char riffTag[4];         // "RIFF"
    uint32_t riffSize;       // 36 + data size
    char waveTag[4];         // "WAVE"
    char fmtTag[4];          // "fmt "
    uint32_t fmtSize;        // 16
    uint16_t formatTag;      // 1, PCM
    int16_t channels;
    int32_t sampleRate;
    int32_t byteRate;        // sampleRate * channels * bits / 8
    uint16_t blockAlign;     // channels * bits / 8
    int16_t bitsPerSample;
    char dataTag[4];         // "data"
    uint32_t dataSize;
};
static_assert(sizeof(WaveHeader) == 44, "the header is written as it lies in memory");

struct WaveFile {
    WaveHeader header;
    uint8_t* samples;        // owned from reserveWaveData until releaseWaveData
    int64_t writePos;        // byte offset of the next sample
    int64_t bufferBytes;
    int64_t sampleCount;     // frames * channels the buffer is sized for
};

// Fills only the header; the other fields are set by reserveWaveData.
WaveFile createWaveFile(int32_t sampleRate, int16_t channels, int16_t bitsPerSample);

// Allocates the (uncleared) buffer for that many seconds and fixes the sizes in
// the header. The Problem says "out of memory", with nothing allocated.
Problem reserveWaveData(WaveFile& wave, float seconds);

// As reserveWaveData, for an exact number of frames instead of a duration, so
// that a length not given in whole seconds still gives a whole number of frames.
Problem reserveWaveFrames(WaveFile& wave, int64_t frames);

// Converts one float per channel, channel 0 first, and appends them. Values
// are truncated toward zero, not clamped. No check against bufferBytes.
void appendWaveFrame(WaveFile& wave, const float* frame);

// Writes header and the whole buffer to `path`. The file is written under a
// temporary name in the same folder and put in place when complete
// (commitTemporary), so a failure leaves the previous file (or none); an
// interrupt waits until it is in place. Prints nothing: the capture's "."
// for a saved file is its caller's. The Problem says "cannot write <path>: <why>". The record is unchanged
// either way.
Problem saveWaveFile(WaveFile& wave, const char* path);

// Frees the buffer, if any: a second call, or one for a record never
// reserved, does nothing, so that a program can release on every way out.
void releaseWaveData(WaveFile& wave);

// Byte order helpers: the file is little-endian whatever the host.
bool hostIsBigEndian();
void reverseBytes(int64_t count, void* field);           // count <= 36
void convertFieldByteOrder(int64_t count, void* field);  // reverses on big-endian hosts only
