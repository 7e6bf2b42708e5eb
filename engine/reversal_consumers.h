#pragma once
#include <vector>

#include "engine/exact_pow.h"
#include "engine/oscillator_bank.h"
#include "engine/reversal_queue.h"

namespace tarvelin {

// A measure built from the response's turning points: the kernels find
// them, queue them (ReversalQueue) and hand them on; each consumer takes
// what it asked for, so a new measure needs no change to any kernel.
//
// How a consumer is used:
// - It says which kinds it wants (kinds()). The response's peaks are always
//   found; its troughs only when some consumer of the pass asks for them;
//   z's peaks and troughs only when some consumer asks for them and the bank
//   steps the relative state (bank.relative), else none come. A kind no
//   consumer asks for costs the kernels nothing.
// - take() gets the queue after every kernel call (the passes call a
//   kernel for at most block_samples samples of a range of channels), and
//   earlier when the queue fills; the batch may hold kinds it did not ask
//   for, which it skips. Each channel's reversals of one part come in
//   sample order across the calls, over the primary pass and then the
//   residual pass (both given the same consumers: PassOptions).
// - block_done() follows every block of a pass for each range of channels
//   a thread has stepped, once all of that range's reversals so far have
//   been taken; the bank then holds the range's state after the block's last
//   sample (the residual pass calls it once per range, at its end).
// - Under a team of threads each thread steps its own range of channels, in
//   a bank of its own, and calls take() and block_done() for that range
//   only, at the same time as the others: a consumer keeps its state per
//   channel and touches only the channels it is handed. Between blocks the
//   ranges may move from thread to thread (never while any steps), so state
//   kept per channel in the consumer (not per thread) stays right; the
//   bank's own fields move with the channels.
//
// - first_input() gets the primary pass's first input, on the calling
//   thread, before any step and any other call (never, for a pass given no
//   samples).
//
// A counter that needs a channel's whole series of z turning points, its
// first and last points included (rainflow counting), asks for
// displacement_kinds. z before the first sample is the caller's
// bank.rel_z[m] when the primary pass starts (0 after reset_channels); z
// after the first sample, the record's own first point, follows from that
// state and first_input() by the bank's relative step, and is a turning
// point only if z goes back after it. The last point is z after the
// residual pass's last step, which the last block_done() for the channel
// leaves in the bank it is handed as bank.rel_z[m] (and the caller's bank
// holds once the passes return). The last point never comes before the
// last turning point: a turning point is found only at the sample after it.
class ReversalConsumer {
public:
    virtual ~ReversalConsumer() = default;
    virtual ReversalKinds kinds() const = 0;
    virtual void first_input(double x0) { (void)x0; }
    virtual void take(const ReversalBatch& batch) = 0;
    virtual void block_done(const OscillatorBank& bank, ChannelRange range)
    {
        (void)bank;
        (void)range;
    }
};

// The crest sums' two steps around the pow, each written for every vector
// width, each way giving the same bits; the widest the machine runs is
// chosen. Magnitudes writes |values[i]| for i in [0, n). AddPowers adds the
// powers of a queue's crests (response peaks), in order, to the sums of
// their channels, each record's to its lanes' sums; records of other kinds
// are skipped unless crests_alone says there are none. The powers must
// have room for a vector read past the last.
using Magnitudes = void (*)(const double* values, int n, double* out);
using AddPowers = void (*)(double* sums, const ReversalQueue& q, const double* power, bool crests_alone);
enum class PowerAdding { avx512, avx2, lane_by_lane };
bool machine_runs(PowerAdding way);
Magnitudes magnitudes_by(PowerAdding way);
AddPowers add_powers_by(PowerAdding way);
Magnitudes chosen_magnitudes();
AddPowers chosen_add_powers();

// The fatigue measure: to each channel's fatigue_sum, in sample order,
// |crest|^b for every crest (response peak), the power bit for bit the C
// library's pow.
class CrestPowerSums final : public ReversalConsumer {
public:
    explicit CrestPowerSums(double b) : plan_(plan_exact_pow(b)) {}
    explicit CrestPowerSums(const PowPlan& plan) : plan_(plan) {}
    ReversalKinds kinds() const override { return kinds_of(ReversalKind::response_peak); }
    void take(const ReversalBatch& batch) override;

private:
    PowPlan plan_;
};

// The consumers of one pass: the crest power sums first (so fatigue_sum is
// always kept), then the others given, in their order.
class PassConsumers {
public:
    explicit PassConsumers(double b, const std::vector<ReversalConsumer*>& others = {});
    explicit PassConsumers(const PowPlan& plan, const std::vector<ReversalConsumer*>& others = {});
    PassConsumers(const PassConsumers&) = delete;
    PassConsumers& operator=(const PassConsumers&) = delete;

    // The kinds any of them asks for.
    ReversalKinds kinds() const { return kinds_; }
    bool want(ReversalKinds kinds) const { return (kinds_ & kinds) != 0; }

    // Whether any consumer besides the crest sums was given.
    bool others() const { return all_.size() > 1; }

    void first_input(double x0) const;
    // Hands the queue to each consumer in turn, then empties it.
    void deliver(ReversalQueue& queue, OscillatorBank& bank, long long first_sample) const;
    void block_done(const OscillatorBank& bank, ChannelRange range) const;

private:
    CrestPowerSums crests_;
    std::vector<ReversalConsumer*> all_;
    ReversalKinds kinds_ = 0;
};

}  // namespace tarvelin
