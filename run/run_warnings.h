#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/half_sine_fit.h"
#include "engine/oscillator_bank.h"
#include "input/acceleration_unit.h"
#include "results/run_json.h"
#include "run/quality_checks.h"
#include "run/record_grid.h"
#include "run/record_choices.h"

namespace tarvelin {

// The texts of a run's warnings, which run.json, the summary and the
// report all carry as they are.

// The warnings a record's line carries for its grid, stop being --stop: a
// stop beyond the grid's own end or beyond half the rate, a grid full at
// max_channels frequencies, a grid of fewer than three frequencies.
std::vector<std::string> grid_warnings(const PreparedGrid& grid, std::optional<double> stop);

// The warning for a grid that reaches above an eighth of the record's rate:
// its top frequency, the samples per cycle the run steps it with (run_rate,
// the rate after any upsampling) and the error expected there.
std::string sparse_top_warning(const OscillatorBank& bank, double record_rate, double run_rate);

// A warning for each quality check of a channel that was raised, naming
// the check, what it measured and its threshold.
std::vector<std::string> quality_warnings(const ChannelQuality& quality);

// --remove-offset=SECONDS over a window that reaches into the event.
std::string offset_window_warning(const OffsetRemoval& removal, const ChannelSurvey& survey);

// A grid whose lowest frequency lies above a fifth of 1/T sees too little
// of the half-sine's plateau to pin its duration down.
std::string half_sine_grid_warning(double lowest_fn, double duration);

// A fit as run.json records it: the amplitude in G, and in the record's
// unit when that is m/s2 or ft/s2.
HalfSineDescription half_sine_description(const HalfSineFit& fit, AccelerationUnit unit);

}  // namespace tarvelin
