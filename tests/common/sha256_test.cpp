// SHA-256 against the standard's examples (FIPS 180) and, for a known input
// of 3000001 bytes, the digest that both sha256sum and the project's own
// SHA-256 gave before libcrypto took its place (so that the records of
// earlier builds still match), fed whole and in pieces that cross the 64-byte
// blocks.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "sha256.h"

namespace {

TEST(Sha256, KnownDigests)
{
    const std::string million(1000000, 'a');
    std::string known(3000001, '\0');
    for (size_t k = 0; k < known.size(); ++k) known[k] = char(uint32_t(k * 2654435761u) >> 24);
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {known, "e193af57b0f0f2991e8bdb8b1b43f331da98ea1aa5852145ff8c5575c22315a1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.digest, sha256Of(c.text)) << c.text.size() << " bytes";
        // The same bytes in pieces of 1, 7, 63 and 64 bytes in turn.
        Sha256 hash = startSha256();
        size_t at = 0;
        for (size_t k = 0; at < c.text.size(); ++k) {
            const size_t piece = std::min(c.text.size() - at, size_t((int[]){1, 7, 63, 64}[k % 4]));
            addToSha256(hash, c.text.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(c.digest, finishSha256(hash)) << c.text.size() << " bytes in pieces";
    }
}

}  // namespace
