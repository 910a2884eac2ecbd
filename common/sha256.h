// SHA-256 (FIPS 180-4), for the records that say what a file holds and what
// made it, computed by OpenSSL's libcrypto (its EVP digests).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;   // OpenSSL's EVP_MD_CTX

// A hash being taken: OpenSSL's digest context, freed with the record.
struct Sha256 {
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context;
};

// A new hash. Throws std::bad_alloc when OpenSSL cannot make one (it fails
// only for want of memory).
Sha256 startSha256();

// Takes `size` more bytes.
void addToSha256(Sha256& hash, const void* bytes, size_t size);
void addToSha256(Sha256& hash, const std::string& text);

// The digest as 64 lowercase hexadecimal digits. The hash is used up.
std::string finishSha256(Sha256& hash);

// The digest of `text` alone.
std::string sha256Of(const std::string& text);

// Whether `text` is a digest as finishSha256 writes it: 64 lowercase
// hexadecimal digits.
bool isSha256Text(const std::string& text);
