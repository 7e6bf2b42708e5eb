#include "engine/bank_kernel.h"

#include <emmintrin.h>

// The SSE2 block step, the body of bank_step_body.h over two lanes, and the
// choice among the variants. The AVX2 and AVX-512 steps have files of their
// own, their functions carrying their targets; SSE2 is in every x86-64.

#define TARVELIN_LANE_CODE gnu::always_inline

namespace tarvelin {

namespace {

struct Sse2Lanes {
    static constexpr int lanes = 2;
    using D = __m128d;
    using Use = unsigned;  // the lanes in use, as bits
    using M = __m128d;
    struct Reach {};  // the extremes themselves are tested

    [[TARVELIN_LANE_CODE]] static Use all_in_use() { return 3u; }
    [[TARVELIN_LANE_CODE]] static Use first_lanes(int used) { return used >= 2 ? 3u : used == 1 ? 1u : 0u; }

    // A group's last vector may hold one channel: its other lane loads as 0
    // and is never stored.
    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static D load(const double* p, Use in_use)
    {
        if constexpr (Partial)
            if (in_use != 3u) return _mm_load_sd(p);
        return _mm_loadu_pd(p);
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static void store(double* p, Use in_use, D v)
    {
        if constexpr (Partial)
            if (in_use != 3u) return _mm_store_sd(p, v);
        _mm_storeu_pd(p, v);
    }

    [[TARVELIN_LANE_CODE]] static D set1(double a) { return _mm_set1_pd(a); }
    [[TARVELIN_LANE_CODE]] static M greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
    [[TARVELIN_LANE_CODE]] static M less(D a, D b) { return _mm_cmplt_pd(a, b); }
    [[TARVELIN_LANE_CODE]] static D pick(M m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    [[TARVELIN_LANE_CODE]] static M either(M a, M b) { return _mm_or_pd(a, b); }
    [[TARVELIN_LANE_CODE]] static bool any(M m) { return _mm_movemask_pd(m) != 0; }
    [[TARVELIN_LANE_CODE]] static Reach reach_of(D, D) { return {}; }
    [[TARVELIN_LANE_CODE]] static M beyond(D value, D high, D low, Reach)
    {
        return _mm_or_pd(greater(value, high), less(value, low));
    }

    template <bool Partial>
    [[TARVELIN_LANE_CODE]] static unsigned crest_lanes(D y0, D y1, D y2, Use in_use)
    {
        const auto crests = static_cast<unsigned>(_mm_movemask_pd(_mm_and_pd(less(y0, y1), greater(y1, y2))));
        if constexpr (Partial) return crests & in_use;
        return crests;
    }
    [[TARVELIN_LANE_CODE]] static void store_packed(double* p, D v, unsigned bits)
    {
        _mm_storeu_pd(p, bits == 2u ? _mm_unpackhi_pd(v, v) : v);
    }
};

}  // namespace

}  // namespace tarvelin

#include "engine/bank_step_body.h"

namespace tarvelin {

void step_block_sse2(OscillatorBank& bank, int first, int last, const double* x, const double* t, int count,
                     const PassConsumers& consumers, long long first_sample)
{
    ReversalQueue q;
    step_block_lanes<Sse2Lanes, 3, 3>(bank, first, last, x, t, count, {q, consumers, first_sample});
}

// The wide kernels count the lanes they queue with the processor's own
// population count (every processor with AVX2 has it), not a library call.
bool cpu_runs_avx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

bool cpu_runs_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt");
}

BlockStep chosen_block_step()
{
    static const BlockStep chosen = cpu_runs_avx512() ? step_block_avx512
                                    : cpu_runs_avx2() ? step_block_avx2
                                                      : step_block_sse2;
    return chosen;
}

}  // namespace tarvelin
