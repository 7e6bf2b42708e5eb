#pragma once
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"
#include "run/record_phases.h"
#include "run/record_settings.h"

namespace tarvelin {

// The natural frequencies a record is run at, from the options: a list of
// one's own, or the starting frequency, the spacing and the stop.

// The starting frequency, or every listed frequency, inside the bounds the
// record scanned sets.
RunOutcome check_grid(const RecordRun& run, const RecordSettings& settings);

// Sets the bank's grid and filter coefficients. Returns the warnings the
// record's line carries: a stop beyond the grid's own end, a grid full at
// max_channels frequencies, a grid of fewer than three frequencies.
std::vector<std::string> prepare_grid(const RecordRun& run, OscillatorBank& bank, const RecordSettings& settings);

}  // namespace tarvelin
