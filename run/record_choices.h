#pragma once
#include <optional>
#include <string>
#include <vector>

#include "input/acceleration_unit.h"
#include "results/coverage_check.h"
#include "results/requirement.h"
#include "results/run_settings.h"
#include "engine/spectra.h"
#include "run/grid_choice.h"

namespace tarvelin {

// --remove-offset: the constant taken off each channel before its passes,
// the mean of its first seconds or of its pre-event part.
struct OffsetRemoval {
    enum Kind { none, first_seconds, pre_event };
    Kind kind = none;
    double seconds = 0.0;  // first_seconds
};

// The choices that make a run, as a front end without questions takes them:
// each has its default here and nowhere else.
struct RecordChoices {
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
    double resample_rate = 0.0;  // samples/s, when resampling; 0: the record's own mean rate
    double sample_rate = 0.0;  // samples/s as stated; 0: each record's time column gives it
    bool time_column = true;   // false: every column a channel, timed by sample_rate
    bool allow_downsampling = false;  // a rate below the record's own may alias: refused unless asked
    // Each record upsampled (band-limited) so that the grid's highest
    // frequency has at least this many samples per cycle; none: as read.
    std::optional<double> points_per_cycle;
    bool decimal_comma = false;
    AccelerationUnit unit = AccelerationUnit::g;  // of the value columns without one of their own
    bool unit_given = false;                      // then a header's unit must be the same
    std::vector<ColumnUnit> column_units;         // by column name
    std::vector<std::string> channels;  // header names or column numbers; empty: every value column
    SpectrumSet spectra;  // the acceleration's alone
    double fds_k = 1.0;   // the fatigue damage spectrum's stress per metre of z
    double fds_c = 1.0;   // and Basquin's constant, N s_a^b = C
    std::optional<Requirement> requirement;  // each spectrum checked against it when given
    std::optional<RandomTest> random_test;   // each record's FDS and ERS held against it when given
    Tolerance tolerance;
    OffsetRemoval offset_removal;
    bool fit_half_sine = false;  // each channel's equivalent half-sine, from its pseudo-velocity spectrum
};

// What the oscillators step with, as the choices give it.
inline OscillatorChoices oscillator_choices(const RecordChoices& c)
{
    OscillatorChoices o;
    o.damp = c.damp;
    o.b = c.b;
    o.algorithm = c.algorithm;
    o.spacing = c.spacing;
    o.bandwidth = c.bandwidth;
    o.octave_fraction = c.octave_fraction;
    o.spectra = c.spectra;
    o.fds_k = c.fds_k;
    o.fds_c = c.fds_c;
    o.relative_state = c.fit_half_sine;
    return o;
}

}  // namespace tarvelin
