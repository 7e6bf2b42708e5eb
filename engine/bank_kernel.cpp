#include "engine/bank_kernel.h"

#include <algorithm>
#include <cmath>

#include "engine/exact_pow.h"

namespace tarvelin {

// The SSE2 block step, a group of channels swept from memory at every sample,
// and the choice among the variants. The AVX2 and AVX-512 steps, which hold
// their channels in registers instead, have files of their own.
//
// This file is built with -O3 (the loop below vectorises there, not at -O2)
// and still with -ffp-contract=off: a fused multiply-add would change the
// response's last bits. It is also built with -fallow-store-data-races, so a
// step may store to any channel of its range, even one the source leaves
// alone; that is sound only while each thread is given its own range of
// whole cache lines (see bank_workers.cpp), never a channel of another's.

namespace {

// Gathering the crest lanes of one sample: the indices j with crest[j] >= 0,
// ascending, written to at (which has room for 8 more than n). A branch per
// channel would mispredict on most crests, so this works without one.
struct GatherByTable {
    static int run(const double* crest, int n, int* at)
    {
        // For each 4-bit mask, the set lanes in ascending order.
        static constexpr int lanes[16][4] = {
            {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
            {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
            {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
        int found = 0;
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            unsigned mask = unsigned(crest[j] >= 0.0) | unsigned(crest[j + 1] >= 0.0) << 1 |
                            unsigned(crest[j + 2] >= 0.0) << 2 | unsigned(crest[j + 3] >= 0.0) << 3;
            for (int i = 0; i < 4; ++i) at[found + i] = j + lanes[mask][i];
            found += __builtin_popcount(mask);
        }
        for (; j < n; ++j) {
            at[found] = j;
            found += crest[j] >= 0.0;
        }
        return found;
    }
};

// Crest magnitudes of one group waiting for their powers, in the order they
// were found: sample by sample, channels ascending within a sample. Adding
// the powers in that order gives each channel its terms in sample order,
// exactly as the plain step adds them; many at once let pow run as vector
// code.
struct GroupCrestQueue {
    static constexpr int flush_at = 1024;
    alignas(64) double magnitude[flush_at + group_channels];
    alignas(64) double power[flush_at + group_channels];
    int channel[flush_at + group_channels];
    int size = 0;
};

inline void add_crest_powers(OscillatorBank& bank, int g, GroupCrestQueue& q, const PowPlan& plan)
{
    pow_exact_batch(plan, q.magnitude, q.size, q.power);
    for (int i = 0; i < q.size; ++i) {
        const int m = g + q.channel[i];
        bank.fatigue_sum[m] = bank.fatigue_sum[m] + q.power[i];
    }
    q.size = 0;
}

// The relative state of channel m over one sample, as step_channel steps it:
// the same sums in the same order, the extremes and their times as selects
// (stores under a condition keep the SSE2 variant from becoming vector code).
[[gnu::always_inline]] inline void step_relative(OscillatorBank& bank, int m, double x1, double x0, double t)
{
    const double z = bank.rel_z[m];
    const double v = bank.rel_v[m];
    const double z0 = z + (bank.rd11[m] * z + bank.rd12[m] * v + bank.rg0z[m] * x1 + bank.rg1z[m] * x0);
    const double v0 = v + (bank.rd21[m] * z + bank.rd22[m] * v + bank.rg0v[m] * x1 + bank.rg1v[m] * x0);
    bank.rel_z[m] = z0;
    bank.rel_v[m] = v0;
    const bool z_up = z0 > bank.reldisp_pos[m];
    bank.reldisp_pos[m] = z_up ? z0 : bank.reldisp_pos[m];
    bank.reldisp_pos_time[m] = z_up ? t : bank.reldisp_pos_time[m];
    const bool z_down = z0 < bank.reldisp_neg[m];
    bank.reldisp_neg[m] = z_down ? z0 : bank.reldisp_neg[m];
    bank.reldisp_neg_time[m] = z_down ? t : bank.reldisp_neg_time[m];
    const bool v_up = v0 > bank.relvel_pos[m];
    bank.relvel_pos[m] = v_up ? v0 : bank.relvel_pos[m];
    bank.relvel_pos_time[m] = v_up ? t : bank.relvel_pos_time[m];
    const bool v_down = v0 < bank.relvel_neg[m];
    bank.relvel_neg[m] = v_down ? v0 : bank.relvel_neg[m];
    bank.relvel_neg_time[m] = v_down ? t : bank.relvel_neg_time[m];
}

// The inner loop runs across channels of one group for one sample. Every
// update is an unconditional select and the tests are combined with & so the
// compiler can turn the loop into vector code; the crests found are queued
// for their powers (see GroupCrestQueue). Relative is a template argument, not a
// test in the loop: without the relative state the loop is exactly the
// acceleration's alone.
template <bool Relative>
[[gnu::always_inline]] inline void step_group(OscillatorBank& bank, int g, int n, const double* xs,
                                              const double* ts, int count, const PowPlan& plan)
{
    alignas(64) double crest[group_channels];
    int crest_at[group_channels + 8];
    GroupCrestQueue queue;
    for (int k = 0; k < count; ++k) {
        const double x0 = xs[k];
        const double t = ts[k];
        for (int j = 0; j < n; ++j) {
            const int m = g + j;
            const double y1 = bank.y1[m];
            const double y2 = bank.y2[m];
            const double x1 = bank.x1[m];
            const double x2 = bank.x2[m];
            // Added left to right in exactly this order, as in step_channel.
            const double y0 =
                bank.b3[m] * x2 + bank.a2[m] * y2 + bank.a1[m] * y1 + bank.b2[m] * x1 + bank.b1[m] * x0;
            const double pos = bank.pos_srs[m];
            const bool up = y0 > pos;
            bank.pos_srs[m] = up ? y0 : pos;
            bank.pos_time[m] = up ? t : bank.pos_time[m];
            const double neg = bank.neg_srs[m];
            const bool down = y0 < neg;
            bank.neg_srs[m] = down ? y0 : neg;
            bank.neg_time[m] = down ? t : bank.neg_time[m];
            // A crest's magnitude is never negative, so -1 marks "no crest".
            const bool is_crest = (y0 < y1) & (y1 > y2);
            crest[j] = is_crest ? std::fabs(y1) : -1.0;
            if constexpr (Relative) step_relative(bank, m, x1, x0, t);
            bank.y2[m] = y1;
            bank.y1[m] = y0;
            bank.x2[m] = x1;
            bank.x1[m] = x0;
        }
        const int found = GatherByTable::run(crest, n, crest_at);
        for (int i = 0; i < found; ++i) {
            queue.magnitude[queue.size + i] = crest[crest_at[i]];
            queue.channel[queue.size + i] = crest_at[i];
        }
        queue.size += found;
        if (queue.size >= GroupCrestQueue::flush_at) add_crest_powers(bank, g, queue, plan);
    }
    add_crest_powers(bank, g, queue, plan);
    if (count > 0)
        for (int j = 0; j < n; ++j) bank.y0[g + j] = bank.y1[g + j];
}

[[gnu::always_inline]] inline void step_block_body(OscillatorBank& bank, int first, int last,
                                                   const double* x, const double* t, int count,
                                                   double b)
{
    const PowPlan plan = plan_exact_pow(b);
    // The relative state more than doubles a channel's fields: half a group
    // keeps them in the first-level cache over the block as a whole group
    // keeps the acceleration's alone. Groups change no result.
    constexpr int relative_group = group_channels / 2;
    if (bank.relative)
        for (int g = first; g < last; g += relative_group)
            step_group<true>(bank, g, std::min(relative_group, last - g), x, t, count, plan);
    else
        for (int g = first; g < last; g += group_channels)
            step_group<false>(bank, g, std::min(group_channels, last - g), x, t, count, plan);
}

}  // namespace

void step_block_sse2(OscillatorBank& bank, int first, int last, const double* x, const double* t,
                     int count, double b)
{
    step_block_body(bank, first, last, x, t, count, b);
}

bool cpu_runs_avx2()
{
    return __builtin_cpu_supports("avx2");
}

bool cpu_runs_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

BlockStep chosen_block_step()
{
    static const BlockStep chosen = cpu_runs_avx512() ? step_block_avx512
                                    : cpu_runs_avx2() ? step_block_avx2
                                                      : step_block_sse2;
    return chosen;
}

}  // namespace tarvelin
