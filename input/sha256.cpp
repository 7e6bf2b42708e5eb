/*
 * Computes a SHA-256 digest of a byte stream and returns it as 64 lowercase hex digits. update
 * keeps at most one partial 64-byte block in pending_ and sends whole blocks to compress. compress
 * calls a block function chosen once at startup: the SHA-instruction version where the processor
 * has it, the portable one otherwise. finish_hex appends the standard padding through update
 * itself, then reads out the eight state words. sha256_compress_variant hands either block
 * function to a caller by name.
 */
#include "input/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace tarvelin {

namespace {

// SHA-256's 64 round constants, one per round; the instruction path reads them four at a time.
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotate_right(std::uint32_t x, int n)
{
    // Callers pass n from 2 to 25 only. An n of 0 would shift by 32, which is undefined for a
    // 32-bit value.
    return (x >> n) | (x << (32 - n));
}

std::uint32_t big_endian_word(const std::uint8_t* p)
{
    // SHA-256 takes message words most significant byte first, whatever the machine's byte order.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// count is in 64-byte blocks, and a count of zero leaves the state as it is.
void compress_portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count)
{
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = big_endian_word(blocks + 4 * i);
        // Each later schedule word mixes the words 15, 2, 16 and 7 places back.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
            const std::uint32_t choice = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + choice + round_constants[i] + w[i];
            const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + majority;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the state word by word, so each block builds on the one
        // before.
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#if defined(__x86_64__)

// With the processor's SHA extensions: four rounds per instruction pair,
// the message schedule two instructions per four words. A record's digest
// costs the batch about as much as its spectrum otherwise. The state is
// held as the instructions want it, ABEF and CDGH.
[[gnu::target("sha,sse4.1")]] void compress_sha_ni(std::uint32_t* state, const std::uint8_t* blocks,
                                                   std::size_t count)
{
    // Reverses the bytes within each 32-bit lane, so a plain load yields the big-endian message
    // words.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // Repacks a..h from memory order into the ABEF and CDGH halves that the round instruction
    // takes.
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i w[4];  // the schedule's last sixteen words, four at a time
        // Sixteen groups of four rounds make the 64. w holds the last four groups' words as a ring
        // indexed by group % 4.
        for (int group = 0; group < 16; ++group) {
            __m128i& words = w[group % 4];
            if (group < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)),
                                         byte_swap);
            } else {
                // previous is group - 1 and w[(group + 2) % 4] is group - 2. The alignr supplies
                // the words 7 places back, and msg1 works on groups - 4 and - 3.
                const __m128i previous = w[(group + 3) % 4];
                const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) % 4]),
                                                  _mm_alignr_epi8(previous, w[(group + 2) % 4], 4));
                words = _mm_sha256msg2_epu32(sum, previous);
            }
            __m128i message = _mm_add_epi32(
                words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * group)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // Each rnds2 performs two rounds with the low two words of message; this shuffle
            // brings the high two down for the next pair.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    // Undoes the repacking, so state holds a..h in order again.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool cpu_has_sha_extensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    // CPUID leaf 7 EBX bit 29 reports the SHA extensions and leaf 1 ECX bit 19 reports SSE4.1; the
    // instructions above need both.
    const bool sha = (ebx >> 29) & 1u;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool sse41 = (ecx >> 19) & 1u;
    return sha && sse41;
}

#endif

Sha256Compress chosen_compress()
{
#if defined(__x86_64__)
    if (cpu_has_sha_extensions()) return compress_sha_ni;
#endif
    return compress_portable;
}

// Chosen once during static initialization and shared by every Sha256 object.
const Sha256Compress compress_blocks = chosen_compress();

}  // namespace

Sha256Compress sha256_compress_variant(const char* name)
{
    if (std::strcmp(name, "portable") == 0) return compress_portable;
#if defined(__x86_64__)
    // The instruction variant is offered only where the processor has it. An unknown name, or this
    // one without it, gives nullptr.
    if (std::strcmp(name, "sha-ni") == 0 && cpu_has_sha_extensions()) return compress_sha_ni;
#endif
    return nullptr;
}

// The standard's initial hash values.
Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count)
{
    compress_blocks(state_.data(), blocks, count);
}

void Sha256::update(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    total_bytes_ += size;
    // A partial block left from before is filled first. If the new data still does not complete
    // it, everything stays pending.
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(size, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, bytes, taken);
        pending_size_ += taken;
        bytes += taken;
        size -= taken;
        if (pending_size_ < pending_.size()) return;
        compress(pending_.data(), 1);
        pending_size_ = 0;
    }
    // Whole blocks go straight from the caller's data without a copy, and the remainder under 64
    // bytes waits in pending_.
    compress(bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
    std::memcpy(pending_.data(), bytes, size);
    pending_size_ = size;
}

std::string Sha256::finish_hex()
{
    // The padding: a one bit, zeros, and the message's length in bits in
    // the last 8 bytes of a block.
    const std::uint64_t bits = total_bytes_ * 8;
    const std::uint8_t one = 0x80;
    // bits was taken before the padding, since each update below adds to total_bytes_.
    update(&one, 1);
    const std::uint8_t zero = 0;
    while (pending_size_ != 56) update(&zero, 1);
    std::uint8_t length[8];
    // The length goes in most significant byte first.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(length, 8);

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each word gives eight hex digits, most significant first. The state now includes the
    // padding, so a further update or finish_hex hashes a different byte stream.
    for (std::uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xf];
    return hex;
}

}  // namespace tarvelin
