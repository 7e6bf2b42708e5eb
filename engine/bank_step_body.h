// The block step, written once over a lane type. Included only by the files
// that compile it for one vector width (oscillator_bank.cpp for one channel
// at a time, bank_kernel.cpp for SSE2, bank_kernel_avx2.cpp,
// bank_kernel_avx512.cpp), each after defining its lane type and
// TARVELIN_LANE_CODE, the attributes every function here carries: its
// target and always_inline. Each width's functions must carry its target
// themselves: a function without the AVX-512 target cannot take the AVX-512
// operations in, and one with it cannot run on a CPU without them. So the
// body sits in an unnamed namespace and each file has a copy of its own.
//
// The step holds the whole state of a few vectors of channels in registers
// over all of a block's samples: the response's recursion through y1 is a
// chain of a product and three sums, so one vector waits on its own latency
// and a few side by side keep the units busy. Each lane does the same
// operations in the same order, with the arithmetic operators applied lane
// by lane, so every width gives the same bits. It keeps only what must stay
// in registers (the state, the running extremes and their times); the
// turning points it finds are queued (see ReversalQueue) and handed to the
// pass's consumers (reversal_consumers.h), which make every other measure.
// A kind of turning point no consumer wants is not looked for: each group
// is compiled with and without it.
//
// A lane type L supplies what has no common spelling:
//   lanes, D (a vector of doubles), Use (which lanes of a vector are in use),
//   M (a comparison's result), Reach (whatever the quick test for a new
//   extreme keeps);
//   all_in_use(), first_lanes(n), load<Partial>, store<Partial>, set1;
//   greater, less, pick(m, a, b) (a where m, else b), either, any;
//   reach_of(high, low) and beyond(value, high, low, reach): whether a lane
//   may pass its extremes (never false where it does);
//   crest_lanes<Partial>(y0, y1, y2, in_use): the lanes whose y1 stands
//   strictly above both neighbours, as bits;
//   store_packed(p, v, bits): the lanes set in bits stored from p on, in
//   order (a whole vector may be written).
#pragma once

#include <cstdint>

#include "engine/bank_kernel.h"
#include "engine/oscillator_bank.h"
#include "engine/reversal_consumers.h"
#include "engine/reversal_queue.h"

#ifndef TARVELIN_LANE_CODE
#error "define TARVELIN_LANE_CODE before including bank_step_body.h"
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace tarvelin {

namespace {

// Where a kernel call hands its reversals on.
struct ReversalOutlet {
    ReversalQueue& queue;
    const PassConsumers& consumers;
    long long first_sample;  // the run's index of the call's first sample
};

// Queues the lanes set in `lanes` of v as reversals of one kind found at the
// call's sample `when` (already shifted into place); a record is written
// either way, and kept only when some lane is set, so no branch is taken.
template <class L>
[[TARVELIN_LANE_CODE]] inline void queue_lanes(ReversalQueue& q, int& values, int& records, typename L::D v,
                                               unsigned lanes, std::uint64_t where)
{
    L::store_packed(q.value + values, v, lanes);
    values += __builtin_popcount(lanes);
    q.record[records] = where | lanes;
    records += lanes != 0;
}

inline std::uint64_t record_head(int channel, ReversalKind kind, std::uint64_t when)
{
    return when | static_cast<std::uint64_t>(channel) << ReversalQueue::channel_shift |
           static_cast<std::uint64_t>(kind) << ReversalQueue::kind_shift;
}

// The call's sample k, in its place in a record.
inline std::uint64_t sample_bits(int k)
{
    return static_cast<std::uint64_t>(k) << ReversalQueue::sample_shift;
}

// A new extreme replaces the old only when strictly beyond it (NaN never),
// and keeps the time of the first sample to reach it.
template <class L>
[[TARVELIN_LANE_CODE]] inline void track_high(typename L::D value, typename L::D t, typename L::D& high,
                                              typename L::D& time)
{
    const typename L::M up = L::greater(value, high);
    high = L::pick(up, value, high);
    time = L::pick(up, t, time);
}

template <class L>
[[TARVELIN_LANE_CODE]] inline void track_low(typename L::D value, typename L::D t, typename L::D& low,
                                             typename L::D& time)
{
    const typename L::M down = L::less(value, low);
    low = L::pick(down, value, low);
    time = L::pick(down, t, time);
}

// --- The acceleration.

template <class L, int V, bool Partial, bool Troughs>
struct AccelerationGroup {
    using D = typename L::D;
    int first;  // the group's first channel
    typename L::Use in_use[V];
    D y1[V], y2[V], pos[V], neg[V], pos_time[V], neg_time[V];
    typename L::Reach reach[V];

    [[TARVELIN_LANE_CODE]] D load(const double* field, int v) const
    {
        return L::template load<Partial>(field + first + v * L::lanes, in_use[v]);
    }

    [[TARVELIN_LANE_CODE]] void store(double* field, int v, D value) const
    {
        L::template store<Partial>(field + first + v * L::lanes, in_use[v], value);
    }

    [[TARVELIN_LANE_CODE]] void load_state(const OscillatorBank& bank)
    {
        for (int v = 0; v < V; ++v) {
            y1[v] = load(bank.y1, v);
            y2[v] = load(bank.y2, v);
            pos[v] = load(bank.pos_srs, v);
            neg[v] = load(bank.neg_srs, v);
            pos_time[v] = load(bank.pos_time, v);
            neg_time[v] = load(bank.neg_time, v);
            reach[v] = L::reach_of(pos[v], neg[v]);
        }
    }

    // One sample, the call's sample `when` (shifted into a record's place);
    // x2 and x1 are the inputs before x0, per channel for the block's first
    // two samples and the same for all channels after.
    [[TARVELIN_LANE_CODE]] void step(const OscillatorBank& bank, const D* x2, const D* x1, D x0, D t,
                                     std::uint64_t when, ReversalQueue& q, int& values, int& records)
    {
        for (int v = 0; v < V; ++v) {
            // Added left to right in exactly this order: another order
            // changes the last bits of the response and with them the files.
            const D y0 = load(bank.b3, v) * x2[v] + load(bank.a2, v) * y2[v] + load(bank.a1, v) * y1[v] +
                         load(bank.b2, v) * x1[v] + load(bank.b1, v) * x0;
            // New extremes are rare once a record's first swings are past.
            if (L::any(L::beyond(y0, pos[v], neg[v], reach[v]))) [[unlikely]] {
                track_high<L>(y0, t, pos[v], pos_time[v]);
                track_low<L>(y0, t, neg[v], neg_time[v]);
                reach[v] = L::reach_of(pos[v], neg[v]);
            }
            // The previous response is a crest when strictly above both
            // neighbours (a flat top is none). Queued without a branch: most
            // vectors of a dense bank hold a crest at some samples and not at
            // others.
            const int channel = first + v * L::lanes;
            queue_lanes<L>(q, values, records, y1[v],
                           L::template crest_lanes<Partial>(y0, y1[v], y2[v], in_use[v]),
                           record_head(channel, ReversalKind::response_peak, when));
            if constexpr (Troughs)
                queue_lanes<L>(q, values, records, y1[v],
                               L::template crest_lanes<Partial>(-y0, -y1[v], -y2[v], in_use[v]),
                               record_head(channel, ReversalKind::response_trough, when));
            y2[v] = y1[v];
            y1[v] = y0;
        }
    }

    [[TARVELIN_LANE_CODE]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                    int offset, const ReversalOutlet& out)
    {
        ReversalQueue& q = out.queue;
        load_state(bank);
        D x2[V], x1[V];
        for (int v = 0; v < V; ++v) {
            x2[v] = load(bank.x2, v);
            x1[v] = load(bank.x1, v);
        }
        // The counts live in registers over the loop, not in the queue.
        int values = q.values;
        int records = q.records;
        int k = 0;
        for (; k < count && k < 2; ++k) {
            const D x0 = L::set1(xs[k]);
            step(bank, x2, x1, x0, L::set1(ts[k]), sample_bits(offset + k), q, values, records);
            for (int v = 0; v < V; ++v) {
                x2[v] = x1[v];
                x1[v] = x0;
            }
        }
        for (; k < count; ++k) {
            D before2[V], before1[V];
            for (int v = 0; v < V; ++v) {
                before2[v] = L::set1(xs[k - 2]);
                before1[v] = L::set1(xs[k - 1]);
            }
            step(bank, before2, before1, L::set1(xs[k]), L::set1(ts[k]), sample_bits(offset + k), q, values,
                 records);
        }
        q.values = values;
        q.records = records;
        for (int v = 0; v < V; ++v) {
            store(bank.y0, v, y1[v]);
            store(bank.y1, v, y1[v]);
            store(bank.y2, v, y2[v]);
            store(bank.pos_srs, v, pos[v]);
            store(bank.neg_srs, v, neg[v]);
            store(bank.pos_time, v, pos_time[v]);
            store(bank.neg_time, v, neg_time[v]);
            if (count >= 2) {
                store(bank.x2, v, L::set1(xs[count - 2]));
                store(bank.x1, v, L::set1(xs[count - 1]));
            } else {
                store(bank.x2, v, x2[v]);
                store(bank.x1, v, x1[v]);
            }
        }
        if (q.values >= ReversalQueue::flush_at) out.consumers.deliver(q, bank, out.first_sample);
    }
};

// --- The relative state (z in m, v = z' in m/s; see
// relative_coefficients.h): its step reads no response, so it runs as a
// pass of its own before the acceleration's, which moves x1 on. With
// Reversals, z's turning points are queued too: z_before, the value z had
// before it last moved strictly, makes a flat stretch turn once, at its end.

template <class L, int V, bool Partial, bool Reversals>
struct RelativeGroup {
    using D = typename L::D;
    int first;
    typename L::Use in_use[V];
    D z[V], w[V];  // relative displacement and velocity
    D z_before[V];
    D z_pos[V], z_neg[V], z_pos_time[V], z_neg_time[V];
    D w_pos[V], w_neg[V], w_pos_time[V], w_neg_time[V];
    typename L::Reach z_reach[V], w_reach[V];

    [[TARVELIN_LANE_CODE]] D load(const double* field, int v) const
    {
        return L::template load<Partial>(field + first + v * L::lanes, in_use[v]);
    }

    [[TARVELIN_LANE_CODE]] void store(double* field, int v, D value) const
    {
        L::template store<Partial>(field + first + v * L::lanes, in_use[v], value);
    }

    [[TARVELIN_LANE_CODE]] void set_reach(int v)
    {
        z_reach[v] = L::reach_of(z_pos[v], z_neg[v]);
        w_reach[v] = L::reach_of(w_pos[v], w_neg[v]);
    }

    // z's turning point at the sample before `when`, if any: a peak where z
    // now falls having last risen (z_before below it), a trough the other
    // way round.
    [[TARVELIN_LANE_CODE]] void queue_turn(int v, D z_old, std::uint64_t when, ReversalQueue& q, int& values,
                                           int& records)
    {
        const int channel = first + v * L::lanes;
        queue_lanes<L>(q, values, records, z_old, L::template crest_lanes<Partial>(z[v], z_old, z_before[v], in_use[v]),
                       record_head(channel, ReversalKind::displacement_peak, when));
        queue_lanes<L>(q, values, records, z_old,
                       L::template crest_lanes<Partial>(-z[v], -z_old, -z_before[v], in_use[v]),
                       record_head(channel, ReversalKind::displacement_trough, when));
        z_before[v] = L::pick(L::either(L::greater(z[v], z_old), L::less(z[v], z_old)), z_old, z_before[v]);
    }

    [[TARVELIN_LANE_CODE]] void step(const OscillatorBank& bank, const D* x1, D x0, D t, std::uint64_t when,
                                     ReversalQueue& q, int& values, int& records)
    {
        for (int v = 0; v < V; ++v) {
            // Each sum in exactly this order, as for the response.
            const D dz = load(bank.rd11, v) * z[v] + load(bank.rd12, v) * w[v] + load(bank.rg0z, v) * x1[v] +
                         load(bank.rg1z, v) * x0;
            const D dw = load(bank.rd21, v) * z[v] + load(bank.rd22, v) * w[v] + load(bank.rg0v, v) * x1[v] +
                         load(bank.rg1v, v) * x0;
            const D z_old = z[v];
            z[v] = z[v] + dz;
            w[v] = w[v] + dw;
            if constexpr (Reversals) queue_turn(v, z_old, when, q, values, records);
        }
        // One test for all the new extremes, which are rare past a record's
        // first swings, and the updates only when one is due.
        typename L::M beyond = L::beyond(z[0], z_pos[0], z_neg[0], z_reach[0]);
        beyond = L::either(beyond, L::beyond(w[0], w_pos[0], w_neg[0], w_reach[0]));
        for (int v = 1; v < V; ++v)
            beyond = L::either(beyond, L::either(L::beyond(z[v], z_pos[v], z_neg[v], z_reach[v]),
                                                 L::beyond(w[v], w_pos[v], w_neg[v], w_reach[v])));
        if (L::any(beyond)) [[unlikely]]
            for (int v = 0; v < V; ++v) {
                track_high<L>(z[v], t, z_pos[v], z_pos_time[v]);
                track_low<L>(z[v], t, z_neg[v], z_neg_time[v]);
                track_high<L>(w[v], t, w_pos[v], w_pos_time[v]);
                track_low<L>(w[v], t, w_neg[v], w_neg_time[v]);
                set_reach(v);
            }
    }

    [[TARVELIN_LANE_CODE]] void run(OscillatorBank& bank, const double* xs, const double* ts, int count,
                                    int offset, const ReversalOutlet& out)
    {
        ReversalQueue& q = out.queue;
        for (int v = 0; v < V; ++v) {
            z[v] = load(bank.rel_z, v);
            w[v] = load(bank.rel_v, v);
            if constexpr (Reversals) z_before[v] = load(bank.rel_z_before, v);
            z_pos[v] = load(bank.reldisp_pos, v);
            z_neg[v] = load(bank.reldisp_neg, v);
            z_pos_time[v] = load(bank.reldisp_pos_time, v);
            z_neg_time[v] = load(bank.reldisp_neg_time, v);
            w_pos[v] = load(bank.relvel_pos, v);
            w_neg[v] = load(bank.relvel_neg, v);
            w_pos_time[v] = load(bank.relvel_pos_time, v);
            w_neg_time[v] = load(bank.relvel_neg_time, v);
            set_reach(v);
        }
        int values = q.values;
        int records = q.records;
        if (count > 0) {
            D x1[V];
            for (int v = 0; v < V; ++v) x1[v] = load(bank.x1, v);
            step(bank, x1, L::set1(xs[0]), L::set1(ts[0]), sample_bits(offset), q, values, records);
        }
        for (int k = 1; k < count; ++k) {
            D x1[V];
            for (int v = 0; v < V; ++v) x1[v] = L::set1(xs[k - 1]);
            step(bank, x1, L::set1(xs[k]), L::set1(ts[k]), sample_bits(offset + k), q, values, records);
        }
        q.values = values;
        q.records = records;
        for (int v = 0; v < V; ++v) {
            store(bank.rel_z, v, z[v]);
            store(bank.rel_v, v, w[v]);
            if constexpr (Reversals) store(bank.rel_z_before, v, z_before[v]);
            store(bank.reldisp_pos, v, z_pos[v]);
            store(bank.reldisp_neg, v, z_neg[v]);
            store(bank.reldisp_pos_time, v, z_pos_time[v]);
            store(bank.reldisp_neg_time, v, z_neg_time[v]);
            store(bank.relvel_pos, v, w_pos[v]);
            store(bank.relvel_neg, v, w_neg[v]);
            store(bank.relvel_pos_time, v, w_pos_time[v]);
            store(bank.relvel_neg_time, v, w_neg_time[v]);
        }
        if constexpr (Reversals)
            if (q.values >= ReversalQueue::flush_at) out.consumers.deliver(q, bank, out.first_sample);
    }
};

// Each group with a kind of turning point looked for or not, as a template
// of the lane type, vectors and partial use alone.
template <bool Troughs>
struct AccelerationLooking {
    template <class L, int V, bool Partial>
    using Group = AccelerationGroup<L, V, Partial, Troughs>;
};

template <bool Reversals>
struct RelativeLooking {
    template <class L, int V, bool Partial>
    using Group = RelativeGroup<L, V, Partial, Reversals>;
};

// The channels from first on that are left for a group of V vectors, the
// last of them partly in use.
template <class L, template <class, int, bool> class Group, int V>
[[TARVELIN_LANE_CODE]] inline void run_partial(OscillatorBank& bank, int first, int rest, const double* xs,
                                               const double* ts, int count, int offset, const ReversalOutlet& out)
{
    Group<L, V, true> g;
    g.first = first;
    for (int v = 0; v < V; ++v) g.in_use[v] = L::first_lanes(rest - v * L::lanes);
    g.run(bank, xs, ts, count, offset, out);
}

// Steps channels first to last-1 in whole groups of V vectors, then the rest
// as one group of as many vectors as it needs.
template <class L, template <class, int, bool> class Group, int V>
[[TARVELIN_LANE_CODE]] inline void run_groups(OscillatorBank& bank, int first, int last, const double* xs,
                                              const double* ts, int count, int offset, const ReversalOutlet& out)
{
    static_assert(V >= 1 && V <= 3 && V * L::lanes <= ReversalQueue::group_channels);
    int m = first;
    for (; m + V * L::lanes <= last; m += V * L::lanes) {
        Group<L, V, false> g;
        g.first = m;
        for (int v = 0; v < V; ++v) g.in_use[v] = L::all_in_use();
        g.run(bank, xs, ts, count, offset, out);
    }
    const int rest = last - m;
    const int vectors = (rest + L::lanes - 1) / L::lanes;
    if constexpr (L::lanes > 1)
        if (vectors == 1) run_partial<L, Group, 1>(bank, m, rest, xs, ts, count, offset, out);
    if constexpr (V >= 2)
        if (vectors == 2) run_partial<L, Group, 2>(bank, m, rest, xs, ts, count, offset, out);
    if constexpr (V >= 3)
        if (vectors == 3) run_partial<L, Group, 3>(bank, m, rest, xs, ts, count, offset, out);
}

template <class L, int AccelerationVectors, int RelativeVectors>
[[TARVELIN_LANE_CODE]] inline void step_samples(OscillatorBank& bank, int first, int last, const double* x,
                                                const double* t, int count, int offset, const ReversalOutlet& out)
{
    if (bank.relative) {
        if (out.consumers.want(displacement_kinds))
            run_groups<L, RelativeLooking<true>::template Group, RelativeVectors>(bank, first, last, x, t, count,
                                                                                  offset, out);
        else
            run_groups<L, RelativeLooking<false>::template Group, RelativeVectors>(bank, first, last, x, t, count,
                                                                                   offset, out);
    }
    if (out.consumers.want(kinds_of(ReversalKind::response_trough)))
        run_groups<L, AccelerationLooking<true>::template Group, AccelerationVectors>(bank, first, last, x, t,
                                                                                      count, offset, out);
    else
        run_groups<L, AccelerationLooking<false>::template Group, AccelerationVectors>(bank, first, last, x, t,
                                                                                       count, offset, out);
}

// The block step of BlockStep, over L with the given vectors side by side
// for the acceleration and for the relative state.
template <class L, int AccelerationVectors, int RelativeVectors>
[[TARVELIN_LANE_CODE]] inline void step_block_lanes(OscillatorBank& bank, int first, int last, const double* x,
                                                    const double* t, int count, const ReversalOutlet& out)
{
    // The queue has room for one group's reversals over block_samples samples.
    for (int k = 0; k < count; k += block_samples)
        step_samples<L, AccelerationVectors, RelativeVectors>(
            bank, first, last, x + k, t + k, count - k < block_samples ? count - k : block_samples, k, out);
    out.consumers.deliver(out.queue, bank, out.first_sample);
}

}  // namespace

}  // namespace tarvelin
