#pragma once
#include <cmath>

#include "common/spectra.h"

namespace tarvelin {

inline constexpr int max_channels = 20000;

// After the input ends, each oscillator rings on with zero input for this
// many of its own natural periods.
inline constexpr double residual_periods = 1.2;

// pi as every coefficient routine takes it, natural frequencies being in Hz.
inline const double pi = std::atan2(0.0, -1.0);

// One single-degree-of-freedom oscillator per natural frequency, each field
// held as its own array so a pass can work across channels. Large (about
// 5.4 MB, most of it untouched unless the channels are in use): static
// storage in the program, heap in tests.
struct OscillatorBank {
    alignas(64) double fn[max_channels];
    // Filter coefficients: y0 = b3*x2 + a2*y2 + a1*y1 + b2*x1 + b1*x0.
    alignas(64) double a1[max_channels];
    alignas(64) double a2[max_channels];
    alignas(64) double b1[max_channels];
    alignas(64) double b2[max_channels];
    alignas(64) double b3[max_channels];
    // Response and input histories.
    alignas(64) double y0[max_channels];
    alignas(64) double y1[max_channels];
    alignas(64) double y2[max_channels];
    alignas(64) double x1[max_channels];
    alignas(64) double x2[max_channels];
    // Results gathered over the run.
    alignas(64) double pos_srs[max_channels];
    alignas(64) double neg_srs[max_channels];
    alignas(64) double pos_time[max_channels];
    alignas(64) double neg_time[max_channels];
    alignas(64) double fatigue_sum[max_channels];
    // The relative state (z in m, v = z' in m/s), stepped only when
    // `relative` is set: see relative_coefficients.h for the step.
    alignas(64) double rd11[max_channels];
    alignas(64) double rd12[max_channels];
    alignas(64) double rd21[max_channels];
    alignas(64) double rd22[max_channels];
    alignas(64) double rg0z[max_channels];
    alignas(64) double rg1z[max_channels];
    alignas(64) double rg0v[max_channels];
    alignas(64) double rg1v[max_channels];
    alignas(64) double rel_z[max_channels];
    alignas(64) double rel_v[max_channels];
    // Its extremes and their times, as for the acceleration.
    alignas(64) double reldisp_pos[max_channels];
    alignas(64) double reldisp_neg[max_channels];
    alignas(64) double reldisp_pos_time[max_channels];
    alignas(64) double reldisp_neg_time[max_channels];
    alignas(64) double relvel_pos[max_channels];
    alignas(64) double relvel_neg[max_channels];
    alignas(64) double relvel_pos_time[max_channels];
    alignas(64) double relvel_neg_time[max_channels];
    int channel_count = 0;
    bool relative = false;  // whether the steps follow the relative state too
};

// The state and result fields of the acceleration, and of the relative
// state, each in the order the tests list them.
inline constexpr int acceleration_fields = 16;
inline constexpr int relative_fields = 18;

// One spectrum's peaks at one channel: the largest value (never below 0),
// the most negative (never above 0), and the times of the first sample to
// reach each.
struct ChannelPeaks {
    double pos = 0.0;
    double neg = 0.0;
    double pos_time = 0.0;
    double neg_time = 0.0;
};

// Channel m's peaks of spectrum s: G for the acceleration, m for the
// relative displacement, m/s for the two velocities. The relative ones are
// meaningful only when the bank stepped the relative state.
ChannelPeaks channel_peaks(const OscillatorBank& bank, Spectrum s, int m);

// Zeroes the state and results of every channel, in use or not, the
// relative ones included; fn and the coefficients are left as they are.
void reset_bank(OscillatorBank& bank);

// The same for the first count channels only. A run touches no other, and
// memory touched for the first time is dear: a small grid's run need not
// fault in all of a fresh bank's 1.6 MB of state. The relative state is
// cleared only when the bank steps it.
void reset_channels(OscillatorBank& bank, int count);

// Advances channel m by one time step with input x0 at time t, tracking its
// extremes and adding |crest|^b for every crest of the response; with the
// relative state when the bank steps it (the input before x0 is x1[m]).
void step_channel(OscillatorBank& bank, int m, double x0, double t, double b);

}  // namespace tarvelin
