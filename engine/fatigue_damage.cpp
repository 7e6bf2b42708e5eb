#include "engine/fatigue_damage.h"

#include <cstdint>

namespace tarvelin {

FatigueDamageCounter::FatigueDamageCounter(const OscillatorBank& bank, double k, double b) : k_(k)
{
    channels_.resize(static_cast<std::size_t>(bank.channel_count));
    for (int m = 0; m < bank.channel_count; ++m) {
        Channel& c = channels_[static_cast<std::size_t>(m)];
        // The bank's first relative step, summed in its order up to the
        // input's term, so that z after it is the bank's to the bit.
        c.first_sum = bank.rd11[m] * bank.rel_z[m] + bank.rd12[m] * bank.rel_v[m] + bank.rg0z[m] * bank.x1[m];
        c.first_gain = bank.rg1z[m];
        c.z = bank.rel_z[m];
        c.counter = RainflowCounter(b);
    }
}

// Before any step: z after the first sample is each history's first point.
// The bank turns there only if z then goes back, so it may come again as a
// turning point, which the counter drops as equal to its latest.
void FatigueDamageCounter::first_input(double x0)
{
    started_ = true;
    for (Channel& c : channels_) {
        const double dz = c.first_sum + c.first_gain * x0;
        c.counter.add(k_ * (c.z + dz));
    }
}

// The queue's records one by one: the response's are skipped whole, and a
// record of z's turning points hands each lane's value to its channel.
void FatigueDamageCounter::take(const ReversalBatch& batch)
{
    if ((batch.kinds & displacement_kinds) == 0) return;
    const ReversalQueue& queue = batch.queue;
    const double k = k_;
    int i = 0;
    for (int r = 0; r < queue.records; ++r) {
        const std::uint64_t record = queue.record[r];
        unsigned lanes = ReversalBatch::lanes_of(record);
        const ReversalKind kind = ReversalBatch::kind_of(record);
        if (kind != ReversalKind::displacement_peak && kind != ReversalKind::displacement_trough) {
            i += ReversalBatch::lane_count(lanes);
            continue;
        }
        Channel* first = channels_.data() + ReversalBatch::channel_of(record);
        for (; lanes != 0; lanes &= lanes - 1) first[__builtin_ctz(lanes)].counter.add(k * queue.value[i++]);
    }
}

void FatigueDamageCounter::block_done(const OscillatorBank& bank, ChannelRange range)
{
    for (int m = range.first; m < range.last; ++m) channels_[static_cast<std::size_t>(m)].z = bank.rel_z[m];
}

void FatigueDamageCounter::finish()
{
    for (Channel& c : channels_) {
        if (started_) c.counter.add(k_ * c.z);
        c.counter.finish();
    }
}

FatigueDamageSpectrum FatigueDamageCounter::spectrum(double c) const
{
    FatigueDamageSpectrum fds;
    for (const Channel& channel : channels_) {
        fds.damage.push_back(channel.counter.damage_sum() / c);
        fds.cycles.push_back(channel.counter.cycles());
    }
    return fds;
}

}  // namespace tarvelin
