#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelin {

// SHA-256 (FIPS 180-4) of a stream of bytes fed in pieces of any size, so a
// record's digest is taken in the same read that scans it: a record may be a
// pipe, which cannot be read twice.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest of everything fed so far, as 64 lowercase hexadecimal
    // digits. The object is spent afterwards.
    std::string finish_hex();

private:
    void compress(const std::uint8_t* blocks, std::size_t count);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

// The compression function over count 64-byte blocks, exposed so a test
// can hold each variant against the portable one: "portable" always runs,
// "sha-ni" only where the processor has the SHA extensions (false where it
// cannot run).
using Sha256Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
Sha256Compress sha256_compress_variant(const char* name);

}  // namespace tarvelin
