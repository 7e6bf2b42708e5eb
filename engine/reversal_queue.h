#pragma once
#include <cstdint>

#include "engine/oscillator_bank.h"

namespace tarvelin {

// Samples a group of channels is stepped over before the next group's turn.
inline constexpr int block_samples = 256;

// The turning points a step finds. A response peak is a crest: a response
// strictly above both its neighbours (a flat top is none); a response trough
// is the same upside down. A displacement peak or trough is where the
// relative displacement z turns: the last sample before it moves strictly
// the other way from the way it last moved strictly, so a flat stretch turns
// once, at its end, and peaks and troughs alternate. z has none before it
// first moves.
enum class ReversalKind : unsigned {
    response_peak = 0,
    response_trough = 1,
    displacement_peak = 2,
    displacement_trough = 3,
};

// A set of kinds, as bits 1 << kind.
using ReversalKinds = unsigned;

constexpr ReversalKinds kinds_of(ReversalKind kind)
{
    return 1u << static_cast<unsigned>(kind);
}

inline constexpr ReversalKinds displacement_kinds =
    kinds_of(ReversalKind::displacement_peak) | kinds_of(ReversalKind::displacement_trough);

constexpr bool is_peak(ReversalKind kind)
{
    return kind == ReversalKind::response_peak || kind == ReversalKind::displacement_peak;
}

// One turning point of one channel: at sample `sample` of the run (counted
// from 0 at the first sample of the primary pass, the residual pass's steps
// following on), of signed value `value` (G for the response, m for z).
struct Reversal {
    int channel;
    ReversalKind kind;
    long long sample;
    double value;
};

// Reversals in the order a kernel found them: group by group of channels,
// and within a group sample by sample. So each channel's reversals of one
// part (the response, or z) come in sample order; the response's and z's
// are not interleaved by sample between them. One record per vector, sample
// and kind that held any says which lanes did; their values are packed one
// after another.
struct ReversalQueue {
    // The most one group can add over one kernel call of block_samples: one
    // reversal per channel and sample, the response and z being stepped by
    // groups of their own.
    static constexpr int group_channels = 24;  // the most a kernel holds in registers
    static constexpr int group_most = group_channels * block_samples;
    static constexpr int flush_at = 1024;
    static constexpr int room = flush_at + group_most + 8;  // a vector stored past the last

    // Record layout: lanes in bits 0-7, kind in 8-9, the vector's first
    // channel in 10-31, and in 32-63 the sample of the call at which the
    // reversal was found, the one after the reversal's own.
    static constexpr int kind_shift = 8;
    static constexpr int channel_shift = 10;
    static constexpr int sample_shift = 32;

    alignas(64) double value[room];
    alignas(64) double scratch[2 * room];  // for the consumers, while they take a batch
    std::uint64_t record[room];
    int values = 0;
    int records = 0;
};

// The lanes set in each of the 256 sets of 8 lanes: a record's count
// without a library call where the build has no population count
// instruction.
struct LaneCounts {
    unsigned char of[256];
    constexpr LaneCounts() : of()
    {
        for (int lanes = 0; lanes < 256; ++lanes)
            for (int bits = lanes; bits != 0; bits &= bits - 1) ++of[lanes];
    }
};
inline constexpr LaneCounts lane_counts;

// What a consumer is handed: the queue's records and values, the bank that
// stepped their channels (a thread's own bank under a team), and where the
// kernel call that found them started in the run.
struct ReversalBatch {
    const ReversalQueue& queue;
    double* scratch;  // room for 2 * ReversalQueue::room doubles, the taker's to use
    OscillatorBank& bank;
    long long first_sample;  // the run's index of the call's first sample
    ReversalKinds kinds;     // the kinds the kernel looked for

    static unsigned lanes_of(std::uint64_t record) { return static_cast<unsigned>(record & 0xffu); }
    static int lane_count(unsigned lanes) { return lane_counts.of[lanes & 0xffu]; }
    static ReversalKind kind_of(std::uint64_t record)
    {
        return static_cast<ReversalKind>(record >> ReversalQueue::kind_shift & 3u);
    }
    static int channel_of(std::uint64_t record)
    {
        return static_cast<int>(record >> ReversalQueue::channel_shift & 0x3fffffu);
    }
    long long sample_of(std::uint64_t record) const
    {
        return first_sample + static_cast<long long>(record >> ReversalQueue::sample_shift) - 1;
    }

    // Calls f(const Reversal&) for each reversal, in queue order.
    template <class F>
    void for_each(F&& f) const
    {
        int i = 0;
        for (int r = 0; r < queue.records; ++r) {
            const std::uint64_t record = queue.record[r];
            const ReversalKind kind = kind_of(record);
            const int first = channel_of(record);
            const long long sample = sample_of(record);
            for (unsigned lanes = lanes_of(record); lanes != 0; lanes &= lanes - 1)
                f(Reversal{first + __builtin_ctz(lanes), kind, sample, queue.value[i++]});
        }
    }
};

}  // namespace tarvelin
