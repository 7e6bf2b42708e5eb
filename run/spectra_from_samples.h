#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "results/run_settings.h"
#include "engine/spectra.h"
#include "engine/oscillator_bank.h"
#include "run/record_choices.h"
#include "run/phase_outcome.h"

namespace tarvelin {

// The engine on samples a caller holds in memory: no file, no console, no
// state outside the call, so several threads may call it at once. For a
// record that tarvelin-batch reads with a stated rate (--sample-rate) the
// spectra are the very numbers of its spectrum.csv: the samples are timed
// by the same rule (sample k at k / rate s, from 0) and stepped by the same
// passes.

// One channel's samples: count of them, first at first, each next one
// stride doubles further on (negative goes backwards), so an array's
// column or row is taken where it lies.
struct SampleChannel {
    const double* first = nullptr;
    std::size_t count = 0;
    std::ptrdiff_t stride = 1;
};

// What to compute, with tarvelin-batch's defaults.
struct SpectraRequest {
    double damp = RecordChoices{}.damp;
    std::optional<double> q;  // when given, the damping is 1/(2Q), as --q makes it
    double b = RecordChoices{}.b;
    Algorithm algorithm = RecordChoices{}.algorithm;
    double start = RecordChoices{}.start;
    Spacing spacing = RecordChoices{}.spacing;
    int octave_fraction = RecordChoices{}.octave_fraction;
    double bandwidth = 0.0;    // Hz, with constant bandwidth spacing
    std::optional<double> stop;
    // When it holds any, the grid (ascending, each above 0), instead of the
    // start, the spacing and the stop.
    std::vector<double> frequencies;
    SpectrumSet spectra;  // the acceleration's is always computed
    // The fatigue damage spectrum's stress per metre of relative
    // displacement and Basquin's constant (its exponent is b), as --fds-k
    // and --fds-c give them: each finite and above 0.
    double fds_k = RecordChoices{}.fds_k;
    double fds_c = RecordChoices{}.fds_c;
    int threads = 1;      // 0: as many as this process may use
};

// The octave fractions tarvelin-batch takes.
inline constexpr int fewest_octave_steps = 1;
inline constexpr int most_octave_steps = 48;

// How a channel's samples were timed for its passes.
struct SampleTiming {
    double dt = 0.0;
    double t_end = 0.0;   // the last sample's time, the first one's being 0
    std::uint64_t samples = 0;
};

// One spectrum's peaks at each natural frequency: the largest response,
// the most negative (at or below 0) and the times they were first reached.
struct SpectrumPeaks {
    std::vector<double> pos, neg, t_pos, t_neg;
};

struct ChannelSpectra {
    SampleTiming timing;
    // By Spectrum; empty for a spectrum not asked for.
    SpectrumPeaks spectra[std::size(all_spectra)];
    std::vector<double> abs;      // the larger magnitude of the acceleration's two peaks
    std::vector<double> fatigue;  // the sum of |crest|^b over every crest of the response
    // The fatigue damage spectrum and its cycle counts; empty unless asked for.
    std::vector<double> fds, fds_cycles;
    // The extreme response spectrum (G); empty unless asked for.
    SpectrumPeaks ers;
    const SpectrumPeaks& of(Spectrum s) const { return spectra[static_cast<int>(s)]; }
};

struct SampleSpectra {
    std::vector<double> fn;  // the natural frequencies, shared by every channel
    std::vector<ChannelSpectra> channels;
};

// The spectra of each channel, sampled rate times a second, or the first
// thing wrong: with the request (damping, b, K, C, spacing, stop, the list), the
// rate, a channel (fewer than two samples, or more than a run counts; a
// sample that is not finite, with its channel and index in the outcome),
// the grid's bounds, memory, or a response (or a fatigue damage) beyond a
// double. spectra is
// left empty on a failure.
PhaseOutcome spectra_from_samples(const std::vector<SampleChannel>& channels, double rate,
                                const SpectraRequest& request, SampleSpectra& spectra);

// A response beyond the range of a double has no number to give: the first
// natural frequency where one is, as a spectrum_overflow outcome.
PhaseOutcome check_spectrum_finite(const OscillatorBank& bank);

// The same for a fatigue damage spectrum (a large b, K or response):
// the channel fails at the first frequency whose damage is not finite.
PhaseOutcome check_damage_finite(const OscillatorBank& bank, const std::vector<double>& damage);

}  // namespace tarvelin
