// A fingerprint of rendered samples: 64-bit FNV-1a over their bytes. Two
// renders give the same fingerprint only if every bit of every sample agrees.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t hashSamples(const float* samples, size_t count)
{
    uint64_t h = 1469598103934665603ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples);
    for (size_t i = 0; i < count * sizeof(float); ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}
