#pragma once
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"
#include "run/record_phases.h"
#include "run/record_settings.h"
#include "run/run_outcome.h"

namespace tarvelin {

// The natural frequencies a record is run at, from the options: a list of
// one's own, or the starting frequency, the spacing and the stop.

// The starting frequency, or every listed frequency, inside the bounds the
// record scanned sets.
RunOutcome check_grid(const RecordRun& run, const RecordSettings& settings);

// What prepare_grid made of the grid.
struct PreparedGrid {
    // The warnings the record's line carries: a stop beyond the grid's own
    // end, a grid full at max_channels frequencies, a grid of fewer than
    // three frequencies.
    std::vector<std::string> warnings;
    // A stop above the classic end (the first frequency above an eighth of
    // the rate) took the grid beyond it, towards half the rate.
    bool beyond_classic_end = false;
};

// Sets the bank's grid and filter coefficients, for the record's timing as
// run.s holds it. The grid ends, as the interactive program's does, at the
// first frequency above an eighth of the sample rate, unless --stop lies
// beyond that: it then reaches the last frequency not above the stop, and
// never above half the rate.
PreparedGrid prepare_grid(const RecordRun& run, OscillatorBank& bank, const RecordSettings& settings);

// The factor --points-per-cycle upsamples a record by for the bank's highest
// frequency, record_rate being the record's own rate.
int points_per_cycle_factor(const OscillatorBank& bank, double points_per_cycle, double record_rate);

// The record's timing in run.s made that of its upsampling by factor, and
// the bank's coefficients computed again for it (nothing to do for a
// factor of 1); fails when the upsampled
// record holds more samples than a run counts, or the lowest frequency's
// ring-down more steps.
RunOutcome upsample_timing(RecordRun& run, OscillatorBank& bank, int factor);

// The warning for a grid that reaches above an eighth of the record's rate:
// its top frequency, the samples per cycle the run steps it with (run_rate,
// the rate after any upsampling) and the error expected there.
std::string sparse_top_warning(const OscillatorBank& bank, double record_rate, double run_rate);

}  // namespace tarvelin
