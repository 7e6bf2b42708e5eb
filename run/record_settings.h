#pragma once
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "common/spectra.h"

namespace tarvelin {

// The acceleration units a record may be written in; results are in G.
enum class AccelerationUnit { g, m_per_s2, ft_per_s2 };

// The foot, exact in metres (standard gravity is with the spectra' units).
inline constexpr double metres_per_foot = 0.3048;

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

// The choices that make a run, as a front end without questions takes them:
// each has its default here and nowhere else.
struct RecordSettings {
    double damp = 0.05;
    double b = 6.4;
    Algorithm algorithm = Algorithm::smallwood;
    double start = 10.0;  // starting frequency (Hz)
    Spacing spacing = Spacing::twelfth_octave;
    double bandwidth = 0.0;  // Hz, for constant bandwidth spacing
    Resampling resampling = Resampling::off;
    double resample_rate = 0.0;  // samples/s, when resampling; 0: the record's own mean rate
    bool allow_downsampling = false;  // a rate below the record's own may alias: refused unless asked
    bool decimal_comma = false;
    AccelerationUnit unit = AccelerationUnit::g;
    std::vector<std::string> channels;  // header names or column numbers; empty: every value column
    SpectrumSet spectra;  // the acceleration's alone
};

}  // namespace tarvelin
