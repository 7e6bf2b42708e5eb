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
    void compress(const std::uint8_t* block);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace tarvelin
