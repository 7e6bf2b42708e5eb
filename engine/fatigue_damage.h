#pragma once
#include <vector>

#include "engine/step_settings.h"
#include "engine/oscillator_bank.h"
#include "engine/rainflow.h"
#include "engine/relative_coefficients.h"

namespace tarvelin {

// The fatigue damage spectrum: for each channel, the rainflow count of the
// stress s = K z, z being the relative displacement over the record and its
// ring-down, and Basquin's damage sum of n (r / 2)^b / C over its cycles.
struct FatigueDamageSpectrum {
    std::vector<double> damage;  // D(fn)
    std::vector<double> cycles;  // sum of the counts: D itself at b = 0
};

// Follows every channel's relative displacement beside the bank and counts
// its rainflow cycles as it goes. The bank does not hand its z over, so this
// steps z again by the bank's own recursion and coefficients, with the same
// operations in the same order (the same bits, to the last z of the
// ring-down): only the counting is meant to stay once the bank passes its
// reversals on.
//
// Memory: a few numbers per channel, each channel's residue and 256
// samples of every channel's z, whatever the record's length.
class FatigueDamageCounter {
public:
    // Takes the bank's relative coefficients for its channels in use (set
    // for the run's timing), and starts every channel at rest.
    FatigueDamageCounter(const OscillatorBank& bank, double k, double b);

    // The primary pass's next inputs (G), in order.
    void take_samples(const double* xs, int count);

    // The ring-down with zero input, each channel for as many steps as the
    // bank's residual pass takes it; then every channel's history ends.
    void ring_down(const OscillatorBank& bank, const StepSettings& settings);

    // The spectrum, each damage sum divided by c. After ring_down.
    FatigueDamageSpectrum spectrum(double c) const;

    // Channel m's z now.
    double z(int m) const { return z_[static_cast<std::size_t>(m)]; }

private:
    // What the counting keeps of a channel between samples.
    struct Channel {
        // The latest stress and whether it rose to it: a reversal is known
        // only once the next point turns back.
        double last = 0.0;
        bool rising = false;
        bool started = false;
        RainflowCounter counter;
    };

    // Samples stepped at a time before their z are counted: the channels'
    // recursions side by side over one sample (independent, so they overlap
    // and vectorize), then each channel's z in order.
    static constexpr int chunk_samples = 256;

    void step_chunk(const double* xs, int count, int active, double x1);
    void ring_alone(int m, int steps, double x1);
    void count_chunk(int count, int active);
    void follow(Channel& c, double z) const;

    double k_;
    double last_input_ = 0.0;
    int channel_count_ = 0;
    // Each channel's step and state, field by field.
    std::vector<double> d11_, d12_, d21_, d22_, g0z_, g1z_, g0v_, g1v_;
    std::vector<double> z_, v_;
    std::vector<double> trace_;  // chunk_samples rows of every channel's z
    std::vector<Channel> channels_;
};

}  // namespace tarvelin
