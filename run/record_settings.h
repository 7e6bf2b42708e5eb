#pragma once
#include "common/run_settings.h"

namespace tarvelin {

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
    double resample_rate = 0.0;  // samples/s, when resampling
    SpectrumSet spectra;         // the acceleration's alone
};

}  // namespace tarvelin
