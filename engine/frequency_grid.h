#pragma once
#include "engine/step_settings.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// Fills fn of channels 1 onward from fn[0] (1/N octave, N being
// settings.octave_fraction, or a constant bandwidth) up to and including
// the first frequency above sr/8, and sets channel_count. False when the bank filled up first: the grid then holds
// max_channels frequencies, the last still at or below sr/8.
bool build_frequency_grid(OscillatorBank& bank, const StepSettings& settings);

// The same up to the first frequency above limit instead of sr/8.
bool build_frequency_grid(OscillatorBank& bank, const StepSettings& settings, double limit);

// How far below the true peak the absolute spectrum may read at a natural
// frequency stepped with P samples per cycle, as a fraction: the straight
// lines between samples carry a sine at that frequency with the gain
// sinc(1/P)^2, and its peak may fall midway between two samples, where a
// sample sees cos(pi / P) of it; so 1 - cos(pi / P) sinc(1/P)^2.
double expected_peak_error(double samples_per_cycle);

// Where a starting frequency stands against the run's bounds: below a
// quarter of the sample rate, above 1e-20, and low enough that channel 0's
// residual step count fits 32 bits. limit is the bound it missed.
struct StartCheck {
    enum Verdict { ok, too_high, not_positive, too_low_for_residual };
    Verdict verdict = ok;
    double limit = 0.0;
};

// The upper bound is tested first.
StartCheck check_starting_frequency(double fn0, const StepSettings& settings);

}  // namespace tarvelin
