#include <immintrin.h>

#include <cstdint>

#include "engine/bank_kernel.h"
#include "engine/crest_queue.h"
#include "engine/exact_pow.h"

// The AVX-512 block step. Unlike the SSE2 variant, which sweeps a group of
// channels from memory at every sample, it holds the whole state of a few
// vectors of channels in registers over all the block's samples: the
// response's recursion through y1 is a chain of a product and three sums,
// so one vector waits on its own latency, and three side by side keep the
// units busy. Each lane does the plain step's operations in its order, so
// the bits are those of step_channel.
//
// Every function here carries the AVX-512 target itself rather than the file
// taking it from a flag: nothing in it may run, inlined or not, on a machine
// the dispatch has not found able.

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
#define AVX512_ENTRY gnu::target("avx512f,avx512vl,avx512dq,avx512bw")
#define AVX512_REGISTERS AVX512_ENTRY, gnu::always_inline

namespace tarvelin {

namespace {

constexpr int lanes = 8;

// Vectors of channels stepped side by side over a block, for the
// acceleration and for the relative state. With four, the registers run out.
constexpr int acceleration_vectors = 3;
constexpr int relative_vectors = 3;
static_assert(acceleration_vectors * lanes <= CrestQueue::group_channels);

// Loads and stores of one vector of channels; a group's last vector may
// hold fewer than eight (its other lanes load as 0 and are never stored).
template <bool Partial>
[[AVX512_REGISTERS]] inline __m512d load(const double* p, __mmask8 in_use)
{
    if constexpr (Partial) return _mm512_maskz_loadu_pd(in_use, p);
    return _mm512_loadu_pd(p);
}

template <bool Partial>
[[AVX512_REGISTERS]] inline void store(double* p, __mmask8 in_use, __m512d v)
{
    if constexpr (Partial)
        _mm512_mask_storeu_pd(p, in_use, v);
    else
        _mm512_storeu_pd(p, v);
}

// A new extreme replaces the old only when strictly beyond it (NaN never),
// and keeps the time of the first sample to reach it.
[[AVX512_REGISTERS]] inline void track_high(__m512d value, __m512d t, __m512d& high, __m512d& time)
{
    const __mmask8 up = _mm512_cmp_pd_mask(value, high, _CMP_GT_OQ);
    high = _mm512_mask_mov_pd(high, up, value);
    time = _mm512_mask_mov_pd(time, up, t);
}

[[AVX512_REGISTERS]] inline void track_low(__m512d value, __m512d t, __m512d& low, __m512d& time)
{
    const __mmask8 down = _mm512_cmp_pd_mask(value, low, _CMP_LT_OQ);
    low = _mm512_mask_mov_pd(low, down, value);
    time = _mm512_mask_mov_pd(time, down, t);
}

// New extremes are rare past a record's first swings, so one test stands
// for both of a value's: whether its magnitude passes the reach of its
// extremes, the smaller of 0 + the highest and 0 - the lowest (no -0 among
// them), all compared as the signed integers of their bits. For
// non-negative doubles that order is theirs (a NaN passes), so every new
// extreme passes; where the highest is below 0 or the lowest above, the
// reach is negative and every value passes. The exact tests follow only
// then. Integer compares also leave the adders to the sums.
[[AVX512_REGISTERS]] inline __m512i reach_of(__m512d high, __m512d low)
{
    const __m512d zero = _mm512_setzero_pd();
    return _mm512_maskz_min_epi64(0xff, _mm512_castpd_si512(_mm512_add_pd(zero, high)),
                                  _mm512_castpd_si512(_mm512_sub_pd(zero, low)));
}

[[AVX512_REGISTERS]] inline __mmask8 passes(__m512d value, __m512i reach)
{
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffff);
    return _mm512_cmpgt_epi64_mask(_mm512_and_si512(_mm512_castpd_si512(value), magnitude), reach);
}

// Adds the queued crests' powers to their channels' sums a record at a time
// rather than a crest at a time, and empties the queue: the record's powers
// are spread to their lanes and added to those lanes' sums under its mask, so
// each channel's sum still takes its terms one by one in queue order, without
// a loop over the lanes whose length changes from record to record (a third
// of the block step when crests are dense).
[[AVX512_REGISTERS]] inline void add_crest_powers_by_record(OscillatorBank& bank, CrestQueue& q,
                                                           const PowPlan& plan)
{
    compute_crest_powers(q, plan);
    int i = 0;
    for (int r = 0; r < q.records; ++r) {
        const auto crests = static_cast<__mmask8>(q.record[r] & 0xffu);
        double* sums = bank.fatigue_sum + (q.record[r] >> 8);
        const __m512d terms = _mm512_maskz_expandloadu_pd(crests, q.power + i);
        _mm512_mask_storeu_pd(sums, crests, _mm512_add_pd(_mm512_maskz_loadu_pd(crests, sums), terms));
        i += __builtin_popcount(crests);
    }
    q.values = 0;
    q.records = 0;
}

// --- The acceleration.

template <int V, bool Partial>
struct AccelerationGroup {
    int first;                 // the group's first channel
    __mmask8 in_use[V];
    __m512d y1[V], y2[V], pos[V], neg[V], pos_time[V], neg_time[V];
    __m512i reach[V];

    [[AVX512_REGISTERS]] void load_state(const OscillatorBank& bank)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            y1[v] = load<Partial>(bank.y1 + m, in_use[v]);
            y2[v] = load<Partial>(bank.y2 + m, in_use[v]);
            pos[v] = load<Partial>(bank.pos_srs + m, in_use[v]);
            neg[v] = load<Partial>(bank.neg_srs + m, in_use[v]);
            pos_time[v] = load<Partial>(bank.pos_time + m, in_use[v]);
            neg_time[v] = load<Partial>(bank.neg_time + m, in_use[v]);
            reach[v] = reach_of(pos[v], neg[v]);
        }
    }

    // One sample; x2 and x1 are the inputs before x0, per channel for the
    // block's first two samples and the same for all channels after.
    [[AVX512_REGISTERS]] void step(const OscillatorBank& bank, const __m512d* x2, const __m512d* x1, __m512d x0,
                                   __m512d t, CrestQueue& q, int& values, int& records)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            // Added left to right in exactly this order, as in step_channel.
            __m512d y0 = _mm512_mul_pd(load<Partial>(bank.b3 + m, in_use[v]), x2[v]);
            y0 = _mm512_add_pd(y0, _mm512_mul_pd(load<Partial>(bank.a2 + m, in_use[v]), y2[v]));
            y0 = _mm512_add_pd(y0, _mm512_mul_pd(load<Partial>(bank.a1 + m, in_use[v]), y1[v]));
            y0 = _mm512_add_pd(y0, _mm512_mul_pd(load<Partial>(bank.b2 + m, in_use[v]), x1[v]));
            y0 = _mm512_add_pd(y0, _mm512_mul_pd(load<Partial>(bank.b1 + m, in_use[v]), x0));
            if (passes(y0, reach[v])) [[unlikely]] {
                track_high(y0, t, pos[v], pos_time[v]);
                track_low(y0, t, neg[v], neg_time[v]);
                reach[v] = reach_of(pos[v], neg[v]);
            }
            // The previous response is a crest when strictly above both
            // neighbours. Queued without a branch: most vectors of a dense
            // bank hold a crest at some samples and not at others.
            const __mmask8 falls = _mm512_mask_cmp_pd_mask(in_use[v], y0, y1[v], _CMP_LT_OQ);
            const __mmask8 crests = _mm512_mask_cmp_pd_mask(falls, y1[v], y2[v], _CMP_GT_OQ);
            _mm512_storeu_pd(q.response + values, _mm512_maskz_compress_pd(crests, y1[v]));
            values += __builtin_popcount(crests);
            q.record[records] = static_cast<std::uint32_t>(m) << 8 | crests;
            records += crests != 0;
            y2[v] = y1[v];
            y1[v] = y0;
        }
    }

    [[AVX512_REGISTERS]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                  CrestQueue& q, const PowPlan& plan)
    {
        load_state(bank);
        __m512d x2[V], x1[V];
        for (int v = 0; v < V; ++v) {
            x2[v] = load<Partial>(bank.x2 + first + v * lanes, in_use[v]);
            x1[v] = load<Partial>(bank.x1 + first + v * lanes, in_use[v]);
        }
        // The counts live in registers over the loop, not in the queue.
        int values = q.values;
        int records = q.records;
        int k = 0;
        for (; k < count && k < 2; ++k) {
            const __m512d x0 = _mm512_set1_pd(xs[k]);
            step(bank, x2, x1, x0, _mm512_set1_pd(ts[k]), q, values, records);
            for (int v = 0; v < V; ++v) {
                x2[v] = x1[v];
                x1[v] = x0;
            }
        }
        for (; k < count; ++k) {
            __m512d before2[V], before1[V];
            for (int v = 0; v < V; ++v) {
                before2[v] = _mm512_set1_pd(xs[k - 2]);
                before1[v] = _mm512_set1_pd(xs[k - 1]);
            }
            step(bank, before2, before1, _mm512_set1_pd(xs[k]), _mm512_set1_pd(ts[k]), q, values, records);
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
                store<Partial>(bank.x2 + m, in_use[v], _mm512_set1_pd(xs[count - 2]));
                store<Partial>(bank.x1 + m, in_use[v], _mm512_set1_pd(xs[count - 1]));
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
    __mmask8 in_use[V];
    __m512d z[V], w[V];  // relative displacement and velocity
    __m512d z_pos[V], z_neg[V], z_pos_time[V], z_neg_time[V];
    __m512d w_pos[V], w_neg[V], w_pos_time[V], w_neg_time[V];
    __m512i z_reach[V], w_reach[V];

    [[AVX512_REGISTERS]] void step(const OscillatorBank& bank, const __m512d* x1, __m512d x0, __m512d t)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __mmask8 u = in_use[v];
            // The sums of step_relative, in its order.
            __m512d dz = _mm512_mul_pd(load<Partial>(bank.rd11 + m, u), z[v]);
            dz = _mm512_add_pd(dz, _mm512_mul_pd(load<Partial>(bank.rd12 + m, u), w[v]));
            dz = _mm512_add_pd(dz, _mm512_mul_pd(load<Partial>(bank.rg0z + m, u), x1[v]));
            dz = _mm512_add_pd(dz, _mm512_mul_pd(load<Partial>(bank.rg1z + m, u), x0));
            __m512d dw = _mm512_mul_pd(load<Partial>(bank.rd21 + m, u), z[v]);
            dw = _mm512_add_pd(dw, _mm512_mul_pd(load<Partial>(bank.rd22 + m, u), w[v]));
            dw = _mm512_add_pd(dw, _mm512_mul_pd(load<Partial>(bank.rg0v + m, u), x1[v]));
            dw = _mm512_add_pd(dw, _mm512_mul_pd(load<Partial>(bank.rg1v + m, u), x0));
            z[v] = _mm512_add_pd(z[v], dz);
            w[v] = _mm512_add_pd(w[v], dw);
        }
        __mmask8 beyond = 0;
        for (int v = 0; v < V; ++v) beyond |= passes(z[v], z_reach[v]) | passes(w[v], w_reach[v]);
        if (beyond != 0) [[unlikely]]
            for (int v = 0; v < V; ++v) {
                track_high(z[v], t, z_pos[v], z_pos_time[v]);
                track_low(z[v], t, z_neg[v], z_neg_time[v]);
                track_high(w[v], t, w_pos[v], w_pos_time[v]);
                track_low(w[v], t, w_neg[v], w_neg_time[v]);
                set_reach(v);
            }
    }

    [[AVX512_REGISTERS]] void set_reach(int v)
    {
        z_reach[v] = reach_of(z_pos[v], z_neg[v]);
        w_reach[v] = reach_of(w_pos[v], w_neg[v]);
    }

    [[AVX512_REGISTERS]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                  CrestQueue&, const PowPlan&)
    {
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __mmask8 u = in_use[v];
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
            set_reach(v);
        }
        if (count > 0) {
            __m512d x1[V];
            for (int v = 0; v < V; ++v) x1[v] = load<Partial>(bank.x1 + first + v * lanes, in_use[v]);
            step(bank, x1, _mm512_set1_pd(xs[0]), _mm512_set1_pd(ts[0]));
        }
        for (int k = 1; k < count; ++k) {
            __m512d x1[V];
            for (int v = 0; v < V; ++v) x1[v] = _mm512_set1_pd(xs[k - 1]);
            step(bank, x1, _mm512_set1_pd(xs[k]), _mm512_set1_pd(ts[k]));
        }
        for (int v = 0; v < V; ++v) {
            const int m = first + v * lanes;
            const __mmask8 u = in_use[v];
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
[[AVX512_REGISTERS]] inline void run_partial(OscillatorBank& bank, int first, int rest, const double* xs,
                                             const double* ts, int count, CrestQueue& q, const PowPlan& plan)
{
    Group<V, true> g;
    g.first = first;
    for (int v = 0; v < V; ++v) {
        const int used = rest - v * lanes;
        g.in_use[v] = used >= lanes ? 0xff : static_cast<__mmask8>((1u << used) - 1);
    }
    g.run(bank, xs, ts, count, q, plan);
}

// Steps channels first to last-1 in whole groups of V vectors, then the rest
// as one group of as many vectors as it needs.
template <template <int, bool> class Group, int V>
[[AVX512_REGISTERS]] inline void run_groups(OscillatorBank& bank, int first, int last, const double* xs,
                                            const double* ts, int count, CrestQueue& q, const PowPlan& plan)
{
    int m = first;
    for (; m + V * lanes <= last; m += V * lanes) {
        Group<V, false> g;
        g.first = m;
        for (int v = 0; v < V; ++v) g.in_use[v] = 0xff;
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

[[AVX512_ENTRY]] void step_samples(OscillatorBank& bank, int first, int last, const double* x, const double* t,
                                   int count, CrestQueue& q, const PowPlan& plan)
{
    if (bank.relative) run_groups<RelativeGroup, relative_vectors>(bank, first, last, x, t, count, q, plan);
    run_groups<AccelerationGroup, acceleration_vectors>(bank, first, last, x, t, count, q, plan);
}

}  // namespace

[[AVX512_ENTRY]] void step_block_avx512(OscillatorBank& bank, int first, int last, const double* x,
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
