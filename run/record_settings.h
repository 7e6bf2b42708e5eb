#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/requirement.h"
#include "common/run_settings.h"
#include "common/spectra.h"
#include "run/grid_choice.h"

namespace tarvelin {

// The acceleration units a record may be written in; results are in G.
enum class AccelerationUnit { g, m_per_s2, ft_per_s2 };

// The foot, exact in metres (standard gravity is with the spectra' units).
inline constexpr double metres_per_foot = 0.3048;

// The unit's name as options and results spell it: g, m/s2 or ft/s2.
inline const char* acceleration_unit_name(AccelerationUnit unit)
{
    switch (unit) {
    case AccelerationUnit::g:
        break;
    case AccelerationUnit::m_per_s2:
        return "m/s2";
    case AccelerationUnit::ft_per_s2:
        return "ft/s2";
    }
    return "g";
}

// One G in the unit, what a value in that unit is divided by to be in G.
inline double one_g_in(AccelerationUnit unit)
{
    switch (unit) {
    case AccelerationUnit::g:
        break;
    case AccelerationUnit::m_per_s2:
        return standard_gravity;
    case AccelerationUnit::ft_per_s2:
        return standard_gravity / metres_per_foot;
    }
    return 1.0;
}

// --remove-offset: the constant taken off each channel before its passes,
// the mean of its first seconds or of its pre-event part.
struct OffsetRemoval {
    enum Kind { none, first_seconds, pre_event };
    Kind kind = none;
    double seconds = 0.0;  // first_seconds
};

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
    double resample_rate = 0.0;  // samples/s, when resampling; 0: the record's own mean rate
    bool allow_downsampling = false;  // a rate below the record's own may alias: refused unless asked
    bool decimal_comma = false;
    AccelerationUnit unit = AccelerationUnit::g;
    std::vector<std::string> channels;  // header names or column numbers; empty: every value column
    SpectrumSet spectra;  // the acceleration's alone
    std::optional<Requirement> requirement;  // each spectrum checked against it when given
    Tolerance tolerance;
    OffsetRemoval offset_removal;
};

}  // namespace tarvelin
