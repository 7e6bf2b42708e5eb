#pragma once
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"
#include "run/record_phases.h"
#include "run/record_choices.h"
#include "run/phase_outcome.h"

namespace tarvelin {

// The natural frequencies a record is run at: the dialogue's starting
// frequency, or the batch's options (a list of one's own, or the starting
// frequency, the spacing and the stop). The spacing's arithmetic is the
// engine's (engine/frequency_grid).

// The starting frequency's bounds for the record scanned; the upper is
// tested first.
PhaseOutcome check_start(const RunState& run, double fn0);

// Sets the bank's grid from fn0 and its filter coefficients, and clears the
// state and results of the channels in that grid.
// False when the grid filled the bank before reaching an eighth of the
// sample rate; the run can go on with that grid.
bool prepare_bank(const RunState& run, OscillatorBank& bank, double fn0);

// The same with the grid reaching the first frequency above limit instead
// of an eighth of the sample rate.
bool prepare_bank(const RunState& run, OscillatorBank& bank, double fn0, double limit);

// The starting frequency, or every listed frequency, inside the bounds the
// record scanned sets.
PhaseOutcome check_grid(const RunState& run, const RecordChoices& settings);

// What prepare_grid made of the grid, for the front end's warnings.
struct PreparedGrid {
    int count = 0;  // the grid's frequencies
    // Where the grid ended, when not where the options asked: a stop beyond
    // the grid's own end (end_hz, the last frequency it may reach), or one
    // beyond half the rate (end_hz, its last frequency not above half_rate),
    // or a grid full at max_channels frequencies up to end_hz.
    enum Limit { none, stop_beyond_end, stop_beyond_half_rate, full };
    Limit limit = none;
    double end_hz = 0.0;
    double half_rate = 0.0;
    // The grid reached its end before the bank was full.
    bool complete = true;
    // A stop above the classic end (the first frequency above an eighth of
    // the rate) took the grid beyond it, towards half the rate.
    bool beyond_classic_end = false;
};

// Sets the bank's grid and filter coefficients, for the record's timing as
// run.s holds it. The grid ends, as the interactive program's does, at the
// first frequency above an eighth of the sample rate, unless the stop lies
// beyond that: it then reaches the last frequency not above the stop, and
// never above half the rate.
PreparedGrid prepare_grid(const RunState& run, OscillatorBank& bank, const RecordChoices& settings);

// The factor a points-per-cycle request upsamples a record by for the bank's highest
// frequency, record_rate being the record's own rate.
int points_per_cycle_factor(const OscillatorBank& bank, double points_per_cycle, double record_rate);

// The record's timing in run.s made that of its upsampling by factor, and
// the bank's coefficients computed again for it (nothing to do for a
// factor of 1); fails when the upsampled
// record holds more samples than a run counts, or the lowest frequency's
// ring-down more steps.
PhaseOutcome upsample_timing(RunState& run, OscillatorBank& bank, int factor);

}  // namespace tarvelin
