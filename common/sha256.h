// SHA-256 (FIPS 180-4), for the records that say what a file holds and what
// made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint64_t length = 0;         // bytes taken so far
    unsigned char block[64];     // the bytes of the block not yet full
    size_t blockFill = 0;
};

// A new hash.
Sha256 startSha256();

// Takes `size` more bytes.
void addToSha256(Sha256& hash, const void* bytes, size_t size);
void addToSha256(Sha256& hash, const std::string& text);

// The digest as 64 lowercase hexadecimal digits. The hash is used up.
std::string finishSha256(Sha256& hash);

// The digest of `text` alone.
std::string sha256Of(const std::string& text);
