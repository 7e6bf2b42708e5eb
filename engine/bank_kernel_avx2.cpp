#include <immintrin.h>

#include <cstdint>

#include "engine/bank_kernel.h"
#include "engine/crest_queue.h"
#include "engine/exact_pow.h"

// The AVX2 block step: the AVX-512 one's shape (see bank_kernel_avx512.cpp)
// at half the width, with fewer vectors side by side for the sixteen
// registers, and the crest lanes packed by a table of permutations.
//
// Every function here carries the AVX2 target itself, as there.

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
#define AVX2_ENTRY gnu::target("avx2")
#define AVX2_REGISTERS AVX2_ENTRY, gnu::always_inline

namespace tarvelin {

namespace {

constexpr int lanes = 4;

// Vectors of channels stepped side by side over a block, for the
// acceleration and for the relative state.
constexpr int acceleration_vectors = 2;
constexpr int relative_vectors = 2;
static_assert(acceleration_vectors * lanes <= CrestQueue::group_channels);

// Loads and stores of one vector of channels; a group's last vector may
// hold fewer than four (its other lanes load as 0 and are never stored).
template <bool Partial>
[[AVX2_REGISTERS]] inline __m256d load(const double* p, __m256i in_use)
{
    if constexpr (Partial) return _mm256_maskload_pd(p, in_use);
    return _mm256_loadu_pd(p);
}

template <bool Partial>
[[AVX2_REGISTERS]] inline void store(double* p, __m256i in_use, __m256d v)
{
    if constexpr (Partial)
        _mm256_maskstore_pd(p, in_use, v);
    else
        _mm256_storeu_pd(p, v);
}

[[AVX2_REGISTERS]] inline unsigned lanes_in_use(__m256i in_use)
{
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(in_use)));
}

// The permutations that pack a vector's chosen lanes down to its first ones
// in order, and spread them back, for each of the sixteen sets of lanes: for
// each lane of the result, the halves (32-bit) of the double it takes.
struct LanePermutations {
    alignas(32) int pack[16][8];
    alignas(32) int expand[16][8];
};

constexpr LanePermutations lane_permutations()
{
    LanePermutations p{};
    for (unsigned keep = 0; keep < 16; ++keep) {
        int kept = 0;
        for (int lane = 0; lane < lanes; ++lane) {
            if ((keep >> lane & 1u) == 0) continue;
            p.pack[keep][2 * kept] = 2 * lane;
            p.pack[keep][2 * kept + 1] = 2 * lane + 1;
            p.expand[keep][2 * lane] = 2 * kept;
            p.expand[keep][2 * lane + 1] = 2 * kept + 1;
            ++kept;
        }
    }
    return p;
}

constexpr LanePermutations permutations = lane_permutations();

[[AVX2_REGISTERS]] inline __m256d permute(__m256d v, const int (&halves)[8])
{
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(halves));
    return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), index));
}

// The lanes of v set in `keep`, moved down to the first ones in order.
[[AVX2_REGISTERS]] inline __m256d pack(__m256d v, unsigned keep)
{
    return permute(v, permutations.pack[keep]);
}

// The inverse: the first lanes of v moved up to the lanes set in `keep`, in
// order (the other lanes hold whatever).
[[AVX2_REGISTERS]] inline __m256d expand(__m256d v, unsigned keep)
{
    return permute(v, permutations.expand[keep]);
}

// The lanes set in bits, as a mask for the masked loads and stores.
[[AVX2_REGISTERS]] inline __m256i lane_mask(unsigned bits)
{
    const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lane_bits), lane_bits);
}

// Adds the queued crests' powers to their channels' sums a record at a time,
// under the record's mask, as the AVX-512 step does, and empties the queue.
// The queue has room for a vector read past its last power.
[[AVX2_REGISTERS]] inline void add_crest_powers_by_record(OscillatorBank& bank, CrestQueue& q, const PowPlan& plan)
{
    compute_crest_powers(q, plan);
    int i = 0;
    for (int r = 0; r < q.records; ++r) {
        const unsigned crests = q.record[r] & 0xfu;
        const __m256i mask = lane_mask(crests);
        double* sums = bank.fatigue_sum + (q.record[r] >> 8);
        const __m256d terms = expand(_mm256_loadu_pd(q.power + i), crests);
        _mm256_maskstore_pd(sums, mask, _mm256_add_pd(_mm256_maskload_pd(sums, mask), terms));
        i += __builtin_popcount(crests);
    }
    q.values = 0;
    q.records = 0;
}

// A new extreme replaces the old only when strictly beyond it (NaN never),
// and keeps the time of the first sample to reach it.
[[AVX2_REGISTERS]] inline void track_high(__m256d value, __m256d t, __m256d& high, __m256d& time)
{
    const __m256d up = _mm256_cmp_pd(value, high, _CMP_GT_OQ);
    high = _mm256_blendv_pd(high, value, up);
    time = _mm256_blendv_pd(time, t, up);
}

[[AVX2_REGISTERS]] inline void track_low(__m256d value, __m256d t, __m256d& low, __m256d& time)
{
    const __m256d down = _mm256_cmp_pd(value, low, _CMP_LT_OQ);
    low = _mm256_blendv_pd(low, value, down);
    time = _mm256_blendv_pd(time, t, down);
}

// --- The acceleration.

template <int V, bool Partial>
struct AccelerationGroup {
    int first;                 // the group's first channel
    __m256i in_use[V];
    __m256d y1[V], y2[V], pos[V], neg[V], pos_time[V], neg_time[V];

    [[AVX2_REGISTERS]] void load_state(const OscillatorBank& bank)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            y1[v] = load<Partial>(bank.y1 + m, in_use[v]);
            y2[v] = load<Partial>(bank.y2 + m, in_use[v]);
            pos[v] = load<Partial>(bank.pos_srs + m, in_use[v]);
            neg[v] = load<Partial>(bank.neg_srs + m, in_use[v]);
            pos_time[v] = load<Partial>(bank.pos_time + m, in_use[v]);
            neg_time[v] = load<Partial>(bank.neg_time + m, in_use[v]);
        }
    }

    // One sample; x2 and x1 are the inputs before x0, per channel for the
    // block's first two samples and the same for all channels after.
    [[AVX2_REGISTERS]] void step(const OscillatorBank& bank, const __m256d* x2, const __m256d* x1, __m256d x0,
                                 __m256d t, CrestQueue& q, int& values, int& records)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            // Added left to right in exactly this order, as in step_channel.
            __m256d y0 = _mm256_mul_pd(load<Partial>(bank.b3 + m, in_use[v]), x2[v]);
            y0 = _mm256_add_pd(y0, _mm256_mul_pd(load<Partial>(bank.a2 + m, in_use[v]), y2[v]));
            y0 = _mm256_add_pd(y0, _mm256_mul_pd(load<Partial>(bank.a1 + m, in_use[v]), y1[v]));
            y0 = _mm256_add_pd(y0, _mm256_mul_pd(load<Partial>(bank.b2 + m, in_use[v]), x1[v]));
            y0 = _mm256_add_pd(y0, _mm256_mul_pd(load<Partial>(bank.b1 + m, in_use[v]), x0));
            // New extremes are rare once a record's first swings are past.
            if (_mm256_movemask_pd(
                    _mm256_or_pd(_mm256_cmp_pd(y0, pos[v], _CMP_GT_OQ), _mm256_cmp_pd(y0, neg[v], _CMP_LT_OQ))))
                [[unlikely]] {
                track_high(y0, t, pos[v], pos_time[v]);
                track_low(y0, t, neg[v], neg_time[v]);
            }
            // The previous response is a crest when strictly above both
            // neighbours. Queued without a branch: most vectors of a dense
            // bank hold a crest at some samples and not at others.
            const __m256d falls = _mm256_cmp_pd(y0, y1[v], _CMP_LT_OQ);
            const unsigned crests = static_cast<unsigned>(
                _mm256_movemask_pd(_mm256_and_pd(falls, _mm256_cmp_pd(y1[v], y2[v], _CMP_GT_OQ)))) &
                (Partial ? lanes_in_use(in_use[v]) : 0xfu);
            _mm256_storeu_pd(q.response + values, pack(y1[v], crests));
            values += __builtin_popcount(crests);
            q.record[records] = static_cast<std::uint32_t>(m) << 8 | crests;
            records += crests != 0;
            y2[v] = y1[v];
            y1[v] = y0;
        }
    }

    [[AVX2_REGISTERS]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                CrestQueue& q, const PowPlan& plan)
    {
        load_state(bank);
        __m256d x2[V], x1[V];
        for (int v = 0; v < V; ++v) {
            x2[v] = load<Partial>(bank.x2 + first + v * lanes, in_use[v]);
            x1[v] = load<Partial>(bank.x1 + first + v * lanes, in_use[v]);
        }
        // The counts live in registers over the loop, not in the queue.
        int values = q.values;
        int records = q.records;
        int k = 0;
        for (; k < count && k < 2; ++k) {
            const __m256d x0 = _mm256_set1_pd(xs[k]);
            step(bank, x2, x1, x0, _mm256_set1_pd(ts[k]), q, values, records);
            for (int v = 0; v < V; ++v) {
                x2[v] = x1[v];
                x1[v] = x0;
            }
        }
        for (; k < count; ++k) {
            __m256d before2[V], before1[V];
            for (int v = 0; v < V; ++v) {
                before2[v] = _mm256_set1_pd(xs[k - 2]);
                before1[v] = _mm256_set1_pd(xs[k - 1]);
            }
            step(bank, before2, before1, _mm256_set1_pd(xs[k]), _mm256_set1_pd(ts[k]), q, values, records);
        }
        q.values = values;
        q.records = records;
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            store<Partial>(bank.y0 + m, in_use[v], y1[v]);
            store<Partial>(bank.y1 + m, in_use[v], y1[v]);
            store<Partial>(bank.y2 + m, in_use[v], y2[v]);
            store<Partial>(bank.pos_srs + m, in_use[v], pos[v]);
            store<Partial>(bank.neg_srs + m, in_use[v], neg[v]);
            store<Partial>(bank.pos_time + m, in_use[v], pos_time[v]);
            store<Partial>(bank.neg_time + m, in_use[v], neg_time[v]);
            if (count >= 2) {
                store<Partial>(bank.x2 + m, in_use[v], _mm256_set1_pd(xs[count - 2]));
                store<Partial>(bank.x1 + m, in_use[v], _mm256_set1_pd(xs[count - 1]));
            } else {
                store<Partial>(bank.x2 + m, in_use[v], x2[v]);
                store<Partial>(bank.x1 + m, in_use[v], x1[v]);
            }
        }
        if (q.values >= CrestQueue::flush_at) add_crest_powers_by_record(bank, q, plan);
    }
};

// --- The relative state: its step reads no response, so it runs as a pass
// of its own before the acceleration's, which moves x1 on.

template <int V, bool Partial>
struct RelativeGroup {
    int first;
    __m256i in_use[V];
    __m256d z[V], w[V];  // relative displacement and velocity
    __m256d z_pos[V], z_neg[V], z_pos_time[V], z_neg_time[V];
    __m256d w_pos[V], w_neg[V], w_pos_time[V], w_neg_time[V];

    [[AVX2_REGISTERS]] void step(const OscillatorBank& bank, const __m256d* x1, __m256d x0, __m256d t)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __m256i u = in_use[v];
            // The sums of step_relative, in its order.
            __m256d dz = _mm256_mul_pd(load<Partial>(bank.rd11 + m, u), z[v]);
            dz = _mm256_add_pd(dz, _mm256_mul_pd(load<Partial>(bank.rd12 + m, u), w[v]));
            dz = _mm256_add_pd(dz, _mm256_mul_pd(load<Partial>(bank.rg0z + m, u), x1[v]));
            dz = _mm256_add_pd(dz, _mm256_mul_pd(load<Partial>(bank.rg1z + m, u), x0));
            __m256d dw = _mm256_mul_pd(load<Partial>(bank.rd21 + m, u), z[v]);
            dw = _mm256_add_pd(dw, _mm256_mul_pd(load<Partial>(bank.rd22 + m, u), w[v]));
            dw = _mm256_add_pd(dw, _mm256_mul_pd(load<Partial>(bank.rg0v + m, u), x1[v]));
            dw = _mm256_add_pd(dw, _mm256_mul_pd(load<Partial>(bank.rg1v + m, u), x0));
            z[v] = _mm256_add_pd(z[v], dz);
            w[v] = _mm256_add_pd(w[v], dw);
        }
        // One test for all the new extremes, which are rare past a record's
        // first swings, and the updates only when one is due.
        __m256d beyond = _mm256_setzero_pd();
        for (int v = 0; v < V; ++v)
            beyond = _mm256_or_pd(
                beyond, _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(z[v], z_pos[v], _CMP_GT_OQ),
                                                  _mm256_cmp_pd(z[v], z_neg[v], _CMP_LT_OQ)),
                                     _mm256_or_pd(_mm256_cmp_pd(w[v], w_pos[v], _CMP_GT_OQ),
                                                  _mm256_cmp_pd(w[v], w_neg[v], _CMP_LT_OQ))));
        if (_mm256_movemask_pd(beyond) != 0) [[unlikely]]
            for (int v = 0; v < V; ++v) {
                track_high(z[v], t, z_pos[v], z_pos_time[v]);
                track_low(z[v], t, z_neg[v], z_neg_time[v]);
                track_high(w[v], t, w_pos[v], w_pos_time[v]);
                track_low(w[v], t, w_neg[v], w_neg_time[v]);
            }
    }

    [[AVX2_REGISTERS]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                CrestQueue&, const PowPlan&)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __m256i u = in_use[v];
            z[v] = load<Partial>(bank.rel_z + m, u);
            w[v] = load<Partial>(bank.rel_v + m, u);
            z_pos[v] = load<Partial>(bank.reldisp_pos + m, u);
            z_neg[v] = load<Partial>(bank.reldisp_neg + m, u);
            z_pos_time[v] = load<Partial>(bank.reldisp_pos_time + m, u);
            z_neg_time[v] = load<Partial>(bank.reldisp_neg_time + m, u);
            w_pos[v] = load<Partial>(bank.relvel_pos + m, u);
            w_neg[v] = load<Partial>(bank.relvel_neg + m, u);
            w_pos_time[v] = load<Partial>(bank.relvel_pos_time + m, u);
            w_neg_time[v] = load<Partial>(bank.relvel_neg_time + m, u);
        }
        if (count > 0) {
            __m256d x1[V];
            for (int v = 0; v < V; ++v) x1[v] = load<Partial>(bank.x1 + first + v * lanes, in_use[v]);
            step(bank, x1, _mm256_set1_pd(xs[0]), _mm256_set1_pd(ts[0]));
        }
        for (int k = 1; k < count; ++k) {
            __m256d x1[V];
            for (int v = 0; v < V; ++v) x1[v] = _mm256_set1_pd(xs[k - 1]);
            step(bank, x1, _mm256_set1_pd(xs[k]), _mm256_set1_pd(ts[k]));
        }
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __m256i u = in_use[v];
            store<Partial>(bank.rel_z + m, u, z[v]);
            store<Partial>(bank.rel_v + m, u, w[v]);
            store<Partial>(bank.reldisp_pos + m, u, z_pos[v]);
            store<Partial>(bank.reldisp_neg + m, u, z_neg[v]);
            store<Partial>(bank.reldisp_pos_time + m, u, z_pos_time[v]);
            store<Partial>(bank.reldisp_neg_time + m, u, z_neg_time[v]);
            store<Partial>(bank.relvel_pos + m, u, w_pos[v]);
            store<Partial>(bank.relvel_neg + m, u, w_neg[v]);
            store<Partial>(bank.relvel_pos_time + m, u, w_pos_time[v]);
            store<Partial>(bank.relvel_neg_time + m, u, w_neg_time[v]);
        }
    }
};

// The channels from first on that are left for a group of V vectors, the
// last of them partly in use.
template <template <int, bool> class Group, int V>
[[AVX2_REGISTERS]] inline void run_partial(OscillatorBank& bank, int first, int rest, const double* xs,
                                           const double* ts, int count, CrestQueue& q, const PowPlan& plan)
{
    Group<V, true> g;
    g.first = first;
    for (int v = 0; v < V; ++v) {
        const int used = rest - v * lanes;
        g.in_use[v] = _mm256_setr_epi64x(used > 0 ? -1 : 0, used > 1 ? -1 : 0, used > 2 ? -1 : 0, used > 3 ? -1 : 0);
    }
    g.run(bank, xs, ts, count, q, plan);
}

// Steps channels first to last-1 in whole groups of V vectors, then the rest
// as one group of as many vectors as it needs.
template <template <int, bool> class Group, int V>
[[AVX2_REGISTERS]] inline void run_groups(OscillatorBank& bank, int first, int last, const double* xs,
                                          const double* ts, int count, CrestQueue& q, const PowPlan& plan)
{
    int m = first;
    for (; m + V * lanes <= last; m += V * lanes) {
        Group<V, false> g;
        g.first = m;
        for (int v = 0; v < V; ++v) g.in_use[v] = _mm256_set1_epi64x(-1);
        g.run(bank, xs, ts, count, q, plan);
    }
    const int rest = last - m;
    const int vectors = (rest + lanes - 1) / lanes;
    if (vectors == 1) run_partial<Group, 1>(bank, m, rest, xs, ts, count, q, plan);
    if constexpr (V >= 2)
        if (vectors == 2) run_partial<Group, 2>(bank, m, rest, xs, ts, count, q, plan);
    if constexpr (V >= 3)
        if (vectors == 3) run_partial<Group, 3>(bank, m, rest, xs, ts, count, q, plan);
}

[[AVX2_ENTRY]] void step_samples(OscillatorBank& bank, int first, int last, const double* x, const double* t,
                                 int count, CrestQueue& q, const PowPlan& plan)
{
    if (bank.relative) run_groups<RelativeGroup, relative_vectors>(bank, first, last, x, t, count, q, plan);
    run_groups<AccelerationGroup, acceleration_vectors>(bank, first, last, x, t, count, q, plan);
}

}  // namespace

[[AVX2_ENTRY]] void step_block_avx2(OscillatorBank& bank, int first, int last, const double* x,
                                    const double* t, int count, double b)
{
    const PowPlan plan = plan_exact_pow(b);
    CrestQueue q;
    // The queue has room for one group's crests over block_samples samples.
    for (int k = 0; k < count; k += block_samples)
        step_samples(bank, first, last, x + k, t + k, count - k < block_samples ? count - k : block_samples, q, plan);
    add_crest_powers_by_record(bank, q, plan);
}

}  // namespace tarvelin
