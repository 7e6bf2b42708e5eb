#include <immintrin.h>

#include "engine/bank_kernel.h"

// The AVX-512 block step: the body of bank_step_body.h over eight lanes.
// Every function here carries the AVX-512 target itself rather than the file
// taking it from a flag: nothing in it may run, inlined or not, on a machine
// the dispatch has not found able.

#define AVX512_ENTRY gnu::target("avx512f,avx512vl,avx512dq,avx512bw,popcnt")
#define TARVELIN_LANE_CODE AVX512_ENTRY, gnu::always_inline

namespace tarvelin {

namespace {

struct Avx512Lanes {
    static constexpr int lanes = 8;
    using D = __m512d;
    using Use = __mmask8;
    using M = __mmask8;
    using Reach = __m512i;

    [[TARVELIN_LANE_CODE]] static Use all_in_use() { return 0xff; }
    [[TARVELIN_LANE_CODE]] static Use first_lanes(int used)
    {
        return used >= lanes ? 0xff : static_cast<__mmask8>((1u << used) - 1);
    }

    // A group's last vector may hold fewer than eight channels: its other
    // lanes load as 0 and are never stored.
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static D load(const double* p, Use in_use)
    {
        if constexpr (Partial) return _mm512_maskz_loadu_pd(in_use, p);
        return _mm512_loadu_pd(p);
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static void store(double* p, Use in_use, D v)
    {
        if constexpr (Partial)
            _mm512_mask_storeu_pd(p, in_use, v);
        else
            _mm512_storeu_pd(p, v);
    }

    [[TARVELIN_LANE_CODE]] static D set1(double a) { return _mm512_set1_pd(a); }
    [[TARVELIN_LANE_CODE]] static M greater(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    [[TARVELIN_LANE_CODE]] static M less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    [[TARVELIN_LANE_CODE]] static D pick(M m, D a, D b) { return _mm512_mask_mov_pd(b, m, a); }
    [[TARVELIN_LANE_CODE]] static M either(M a, M b) { return a | b; }
    [[TARVELIN_LANE_CODE]] static bool any(M m) { return m != 0; }

    // One test stands for both of a value's extremes: whether its magnitude
    // passes their reach, the smaller of 0 + the highest and 0 - the lowest
    // (no -0 among them), all compared as the signed integers of their bits.
    // For non-negative doubles that order is theirs (a NaN passes), so every
    // new extreme passes; where the highest is below 0 or the lowest above,
    // the reach is negative and every value passes. Integer compares also
    // leave the adders to the sums.
    [[TARVELIN_LANE_CODE]] static Reach reach_of(D high, D low)
    {
        const __m512d zero = _mm512_setzero_pd();
        return _mm512_maskz_min_epi64(0xff, _mm512_castpd_si512(_mm512_add_pd(zero, high)),
                                      _mm512_castpd_si512(_mm512_sub_pd(zero, low)));
    }
    [[TARVELIN_LANE_CODE]] static M beyond(D value, D, D, Reach reach)
    {
        const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffff);
        return _mm512_cmpgt_epi64_mask(_mm512_and_si512(_mm512_castpd_si512(value), magnitude), reach);
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static unsigned crest_lanes(D y0, D y1, D y2, Use in_use)
    {
        const __mmask8 falls = _mm512_mask_cmp_pd_mask(in_use, y0, y1, _CMP_LT_OQ);
        return _mm512_mask_cmp_pd_mask(falls, y1, y2, _CMP_GT_OQ);
    }
    [[TARVELIN_LANE_CODE]] static void store_packed(double* p, D v, unsigned bits)
    {
        _mm512_storeu_pd(p, _mm512_maskz_compress_pd(static_cast<__mmask8>(bits), v));
    }
};

}  // namespace

}  // namespace tarvelin

#include "engine/bank_step_body.h"

namespace tarvelin {

// Three vectors side by side; with four, the registers run out.
[[AVX512_ENTRY]] void step_block_avx512(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                     const PassConsumers& consumers, long long first_sample)
{
    ReversalQueue q;
    step_block_lanes<Avx512Lanes, 3, 3>(bank, first, last, x, t, count, {q, consumers, first_sample});
}

}  // namespace tarvelin
