#pragma once
#include <vector>

#include "engine/oscillator_bank.h"
#include "engine/rainflow.h"
#include "engine/reversal_consumers.h"

namespace tarvelin {

// The fatigue damage spectrum: for each channel, the rainflow count of the
// stress s = K z, z being the relative displacement over the record and its
// ring-down, and Basquin's damage sum of n (r / 2)^b / C over its cycles.
struct FatigueDamageSpectrum {
    std::vector<double> damage;  // D(fn)
    std::vector<double> cycles;  // sum of the counts: D itself at b = 0
};

// Counts every channel's rainflow cycles from the turning points of z the
// bank's own step finds, as a consumer of both passes (PassOptions).
//
// A channel's history: z after the primary pass's first sample (the
// record's first point, from the state the passes start in and the first
// input), then z's turning points in order, then z after the ring-down's
// last step (the record's last point). The points z passes between turning
// points go on in one direction, so the counter, which merges such runs,
// counts the same cycles as from every sample.
//
// Memory: a few numbers and a short residue per channel, whatever the
// record's length.
class FatigueDamageCounter final : public ReversalConsumer {
public:
    // Takes the state the bank's channels in use start the passes in (z, v,
    // the input before the first) and their relative coefficients, set for
    // the run's timing.
    FatigueDamageCounter(const OscillatorBank& bank, double k, double b);

    ReversalKinds kinds() const override { return displacement_kinds; }
    void first_input(double x0) override;
    void take(const ReversalBatch& batch) override;
    void block_done(const OscillatorBank& bank, ChannelRange range) override;

    // Ends every channel's history at its last z and counts the residue.
    // After the residual pass.
    void finish();

    // The spectrum, each damage sum divided by c. After finish.
    FatigueDamageSpectrum spectrum(double c) const;

    // Channel m's z as of the last block done (after finish, the history's
    // last point).
    double z(int m) const { return channels_[static_cast<std::size_t>(m)].z; }

private:
    struct Channel {
        // The first step's sums but for its last term: d11 z + d12 v + g0z x1.
        double first_sum = 0.0;
        double first_gain = 0.0;  // g1z, the last term's factor of x0
        double z = 0.0;           // z at the start, then after each block done
        RainflowCounter counter;
    };

    double k_;
    bool started_ = false;  // whether the primary pass gave an input
    std::vector<Channel> channels_;
};

}  // namespace tarvelin
