#include "sha256.h"

#include <new>
#include <openssl/evp.h>

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256 startSha256()
{
    Sha256 hash{std::unique_ptr<EVP_MD_CTX, Sha256::FreeContext>(EVP_MD_CTX_new())};
    if (!hash.context || EVP_DigestInit_ex(hash.context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    return hash;
}

void addToSha256(Sha256& hash, const void* bytes, size_t size)
{
    // Cannot fail for a context that SHA-256 was started in.
    EVP_DigestUpdate(hash.context.get(), bytes, size);
}

void addToSha256(Sha256& hash, const std::string& text)
{
    addToSha256(hash, text.data(), text.size());
}

std::string finishSha256(Sha256& hash)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.context.get(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

std::string sha256Of(const std::string& text)
{
    Sha256 hash = startSha256();
    addToSha256(hash, text);
    return finishSha256(hash);
}

bool isSha256Text(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
