#pragma once
#include <cmath>
#include <cstdint>

#include "engine/bank_kernel.h"
#include "engine/exact_pow.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// Crest responses (signed; their magnitudes are taken when the powers are)
// in the order found: channel group by group, and within a group sample by
// sample. Each channel's crests are so in sample order, and adding their
// powers in queue order gives the plain step's sums. One record per vector
// and sample that held a crest says which lanes did.
struct CrestQueue {
    // The most one group can add over one call: a crest needs a rise before
    // it, so a channel crests at most every other sample.
    static constexpr int group_channels = 24;  // the most a kernel holds in registers
    static constexpr int group_most = group_channels * (block_samples / 2 + 1);
    static constexpr int flush_at = 1024;
    static constexpr int room = flush_at + group_most + 8;  // a vector stored past the last
    alignas(64) double response[room];
    alignas(64) double power[room];
    std::uint32_t record[room];  // first channel of the vector << 8 | crest lanes
    int values = 0;
    int records = 0;
};

// The queued crests' powers, computed together. Each kernel then adds them
// to their channels' sums a record at a time, under the record's mask, so
// each sum still takes its terms one by one in queue order.
inline void compute_crest_powers(CrestQueue& q, const PowPlan& plan)
{
    for (int i = 0; i < q.values; ++i) q.response[i] = std::fabs(q.response[i]);
    pow_exact_batch(plan, q.response, q.values, q.power);
}

}  // namespace tarvelin
