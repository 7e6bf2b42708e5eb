// One natural frequency through the engine's entry point on samples in
// memory, for the validation (docs/validation/srs_validation.cpp) and its
// test (tests/unit/validation_test.cpp), which hold the engine against the
// same analytic responses.
#pragma once

#include <cmath>
#include <vector>

#include "run/spectra_from_samples.h"

namespace validation {

// With full precision in the peaks instead of the four decimals of
// the result files. algorithm: 1 for Kelly-Richman, 2 for Smallwood.
struct SingleChannelRun {
    double pos;           // largest response, primary and residual
    double neg;           // magnitude of the most negative response
    int residual_steps;   // zero-input steps the channel took after the record
    // The relative spectra of the same run (m, m/s; neg at or below zero).
    tarvelin::ChannelPeaks reldisp, relvel, pvss;
};

inline tarvelin::ChannelPeaks peaks_at(const tarvelin::ChannelSpectra& channel, tarvelin::Spectrum s)
{
    const tarvelin::SpectrumPeaks& p = channel.of(s);
    return {p.pos[0], p.neg[0], p.t_pos[0], p.t_neg[0]};
}

inline SingleChannelRun run_single_channel(const std::vector<double>& x, double dt, double fn, double damp, int algorithm)
{
    using namespace tarvelin;
    SpectraRequest request;
    request.damp = damp;
    request.algorithm = algorithm == 1 ? Algorithm::kelly_richman : Algorithm::smallwood;
    request.b = 1.0;
    request.frequencies = {fn};
    for (Spectrum each : all_spectra) request.spectra.add(each);
    SampleSpectra spectra;
    if (failed(spectra_from_samples({{x.data(), x.size(), 1}}, 1 / dt, request, spectra))) return {NAN, NAN, 0, {}, {}, {}};
    const ChannelSpectra& channel = spectra.channels[0];
    // The ring-down's length by the pass's own rule, for an oracle that has
    // to follow the channel exactly as far.
    const double step = channel.timing.dt;
    int steps = 0;
    for (int l = 1; l <= static_cast<int>(residual_periods / (fn * step)); ++l)
        if (!(residual_periods / fn < l * step)) steps = l;
    return {channel.of(Spectrum::acceleration).pos[0], -channel.of(Spectrum::acceleration).neg[0], steps,
            peaks_at(channel, Spectrum::reldisp), peaks_at(channel, Spectrum::relvel),
            peaks_at(channel, Spectrum::pvss)};
}

}  // namespace validation
