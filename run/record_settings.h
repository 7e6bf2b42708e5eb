#pragma once
#include <optional>

#include "common/run_settings.h"
#include "run/grid_choice.h"

namespace tarvelin {

// The choices that make a run, as a front end without questions takes them:
// each has its default here and nowhere else.
struct RecordSettings {
    double damp = 0.05;
    std::optional<double> q;  // Q as given, when the damping was given as Q
    double b = 6.4;
    Algorithm algorithm = Algorithm::smallwood;
    double start = 10.0;  // starting frequency (Hz)
    Spacing spacing = Spacing::twelfth_octave;
    int octave_fraction = 12;  // octave spacing in steps of 1/N octave
    double bandwidth = 0.0;  // Hz, for constant bandwidth spacing
    std::optional<double> stop;  // Hz: the grid ends at its last frequency not above it
    FrequencyList frequencies;   // when it holds any, the grid, instead of start, spacing and stop
    Resampling resampling = Resampling::off;
    double resample_rate = 0.0;  // samples/s, when resampling
};

}  // namespace tarvelin
