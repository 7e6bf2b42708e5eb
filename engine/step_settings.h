#pragma once
#include <cstdint>

#include "engine/spectra.h"

namespace tarvelin {

// The two sets of filter coefficients the oscillators can step with.
enum class Algorithm { kelly_richman, smallwood };

// How the natural frequencies after the first are spaced. The octave
// spacing's step is 1/12 octave unless a front end asks for another
// fraction (OscillatorChoices::octave_fraction).
enum class Spacing { twelfth_octave, constant_bandwidth };

// Whether the record is evened to a uniform step, by linear interpolation,
// before it is scanned.
enum class Resampling { off, linear };

// How the oscillators step: the front end's choices.
struct OscillatorChoices {
    Resampling resampling = Resampling::off;
    Spacing spacing = Spacing::twelfth_octave;
    Algorithm algorithm = Algorithm::smallwood;
    double damp = 0.0;
    double b = 0.0;
    double bandwidth = 0.0;
    int octave_fraction = 12;  // octave spacing's steps: 1/octave_fraction octave
    SpectrumSet spectra;       // the relative ones are stepped only when chosen
    bool relative_state = false;  // the relative state stepped even when no spectrum needs it
    // The fatigue damage spectrum's stress per metre of z, K, and Basquin's
    // constant C (N s_a^b = C, b being the one above).
    double fds_k = 1.0;
    double fds_c = 1.0;
};

// The record's timing, which the scan (or the resampler) finds and the
// primary pass completes with its end.
struct RecordTiming {
    double dt = 0.0;
    double sr = 0.0;
    double t_start = 0.0;
    double t_end = 0.0;
    std::uint32_t total_samples = 0;
};

// All the engine reads of a run.
struct StepSettings : OscillatorChoices, RecordTiming {};

// The damping ratio a Q stands for. Both front ends convert through here, so
// a Q typed in the dialogue and one given as an option give the same bits.
inline double damping_from_q(double q)
{
    return 1 / (2 * q);
}

}  // namespace tarvelin
