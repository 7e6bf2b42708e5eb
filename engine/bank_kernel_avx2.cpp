#include <immintrin.h>

#include "engine/bank_kernel.h"

// The AVX2 block step: the body of bank_step_body.h over four lanes, the
// crest lanes packed by a table of permutations. Every function here carries
// the AVX2 target itself, as in bank_kernel_avx512.cpp.

#define AVX2_ENTRY gnu::target("avx2,popcnt")
#define TARVELIN_LANE_CODE AVX2_ENTRY, gnu::always_inline

namespace tarvelin {

namespace {

// The permutations that pack a vector's chosen lanes down to its first ones
// in order, for each of the sixteen sets of lanes: for each lane of the
// result, the halves (32-bit) of the double it takes.
struct LanePermutations {
    alignas(32) int pack[16][8];
};

constexpr LanePermutations lane_permutations()
{
    LanePermutations p{};
    for (unsigned keep = 0; keep < 16; ++keep) {
        int kept = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if ((keep >> lane & 1u) == 0) continue;
            p.pack[keep][2 * kept] = 2 * lane;
            p.pack[keep][2 * kept + 1] = 2 * lane + 1;
            ++kept;
        }
    }
    return p;
}

constexpr LanePermutations permutations = lane_permutations();

[[TARVELIN_LANE_CODE]] inline __m256d permute(__m256d v, const int (&halves)[8])
{
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(halves));
    return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), index));
}

struct Avx2Lanes {
    static constexpr int lanes = 4;
    using D = __m256d;
    using Use = __m256i;
    using M = __m256d;
    struct Reach {};  // the extremes themselves are tested

    [[TARVELIN_LANE_CODE]] static Use all_in_use() { return _mm256_set1_epi64x(-1); }
    [[TARVELIN_LANE_CODE]] static Use first_lanes(int used)
    {
        return _mm256_setr_epi64x(used > 0 ? -1 : 0, used > 1 ? -1 : 0, used > 2 ? -1 : 0, used > 3 ? -1 : 0);
    }

    // A group's last vector may hold fewer than four channels: its other
    // lanes load as 0 and are never stored.
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static D load(const double* p, Use in_use)
    {
        if constexpr (Partial) return _mm256_maskload_pd(p, in_use);
        return _mm256_loadu_pd(p);
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static void store(double* p, Use in_use, D v)
    {
        if constexpr (Partial)
            _mm256_maskstore_pd(p, in_use, v);
        else
            _mm256_storeu_pd(p, v);
    }

    [[TARVELIN_LANE_CODE]] static D set1(double a) { return _mm256_set1_pd(a); }
    [[TARVELIN_LANE_CODE]] static M greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    [[TARVELIN_LANE_CODE]] static M less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    [[TARVELIN_LANE_CODE]] static D pick(M m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    [[TARVELIN_LANE_CODE]] static M either(M a, M b) { return _mm256_or_pd(a, b); }
    [[TARVELIN_LANE_CODE]] static bool any(M m) { return _mm256_movemask_pd(m) != 0; }
    [[TARVELIN_LANE_CODE]] static Reach reach_of(D, D) { return {}; }
    [[TARVELIN_LANE_CODE]] static M beyond(D value, D high, D low, Reach)
    {
        return _mm256_or_pd(greater(value, high), less(value, low));
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static unsigned crest_lanes(D y0, D y1, D y2, Use in_use)
    {
        const unsigned crests =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(less(y0, y1), greater(y1, y2))));
        if constexpr (Partial)
            return crests & static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(in_use)));
        return crests;
    }
    [[TARVELIN_LANE_CODE]] static void store_packed(double* p, D v, unsigned bits)
    {
        _mm256_storeu_pd(p, permute(v, permutations.pack[bits]));
    }
};

}  // namespace

}  // namespace tarvelin

#include "engine/bank_step_body.h"

namespace tarvelin {

// Two vectors side by side, for the sixteen registers.
[[AVX2_ENTRY]] void step_block_avx2(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                     const PassConsumers& consumers, long long first_sample)
{
    ReversalQueue q;
    step_block_lanes<Avx2Lanes, 2, 2>(bank, first, last, x, t, count, {q, consumers, first_sample});
}

}  // namespace tarvelin
