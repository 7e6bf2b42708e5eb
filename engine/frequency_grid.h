#pragma once
#include "common/run_settings.h"
#include "engine/oscillator_bank.h"

namespace tarvelin {

// Fills fn of channels 1 onward from fn[0] (1/N octave, N being
// settings.octave_fraction, or a constant bandwidth) up to and including
// the first frequency above sr/8, and sets channel_count. False when the bank filled up first: the grid then holds
// max_channels frequencies, the last still at or below sr/8.
bool build_frequency_grid(OscillatorBank& bank, const RunSettings& settings);

// Where a starting frequency stands against the run's bounds: below a
// quarter of the sample rate, above 1e-20, and low enough that channel 0's
// residual step count fits 32 bits. limit is the bound it missed.
struct StartCheck {
    enum Verdict { ok, too_high, not_positive, too_low_for_residual };
    Verdict verdict = ok;
    double limit = 0.0;
};

// The upper bound is tested first.
StartCheck check_starting_frequency(double fn0, const RunSettings& settings);

}  // namespace tarvelin
