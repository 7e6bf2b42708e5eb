// The record's digest against FIPS 180's test vectors, fed whole and in
// pieces that straddle the 64-byte blocks as a reader's chunks do.

#include "input/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using tarvelin::Sha256;

namespace {

struct Vector {
    std::string message;
    const char* digest;
};

std::string digest_in_pieces(const std::string& message, std::size_t piece)
{
    Sha256 sha;
    for (std::size_t at = 0; at < message.size(); at += piece)
        sha.update(message.data() + at, std::min(piece, message.size() - at));
    return sha.finish_hex();
}

TEST(Sha256, StandardVectorsWholeAndInPieces)
{
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 and 56 bytes: the length fits after the one bit, or needs a
        // block of its own.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    };
    for (const Vector& v : vectors) {
        for (std::size_t piece : {v.message.size() + 1, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
            if (piece == 1 && v.message.size() > 100000) continue;
            EXPECT_EQ(digest_in_pieces(v.message, piece), v.digest)
                << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

// The processor's variant against the portable one on random blocks, a
// run of several at once as the reader feeds them.
TEST(Sha256, EveryVariantAgreesWithThePortableOne)
{
    const tarvelin::Sha256Compress portable = tarvelin::sha256_compress_variant("portable");
    const tarvelin::Sha256Compress fast = tarvelin::sha256_compress_variant("sha-ni");
    if (!fast) GTEST_SKIP() << "this processor has no SHA extensions";
    std::mt19937_64 random(2026);
    std::vector<std::uint8_t> blocks(64 * 40);
    for (int trial = 0; trial < 200; ++trial) {
        for (std::uint8_t& byte : blocks) byte = static_cast<std::uint8_t>(random());
        std::uint32_t want[8], got[8];
        for (int i = 0; i < 8; ++i) want[i] = got[i] = static_cast<std::uint32_t>(random());
        const std::size_t count = trial % 40 + 1;
        portable(want, blocks.data(), count);
        fast(got, blocks.data(), count);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(got[i], want[i]) << "trial " << trial << ", word " << i;
    }
}

}  // namespace
