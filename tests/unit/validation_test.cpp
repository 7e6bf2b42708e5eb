// The engine against analytic responses of the oscillator it models: the
// closed-form undamped half-sine spectrum and the exact response to a
// piecewise-linear record (tests/unit/shock_oracle.h). The tolerances hold the
// errors that docs/validation.md reports, with some room.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/unit/shock_oracle.h"
#include "docs/validation/single_channel_run.h"

using namespace tarvelin;
using validation::run_single_channel;
using validation::SingleChannelRun;

namespace {

// The residual pass announces itself on the console; a test has no use for it.
SingleChannelRun quiet_single_channel(const std::vector<double>& x, double dt, double fn, double damp,
                                      int algorithm)
{
    testing::internal::CaptureStdout();
    SingleChannelRun run = run_single_channel(x, dt, fn, damp, algorithm);
    testing::internal::GetCapturedStdout();
    return run;
}


const double amplitude = 100.0;
const double duration = 0.011;
const double pi = std::acos(-1.0);

double relative(double value, double reference)
{
    return (value - reference) / reference;
}

std::vector<double> half_sine_at(double sr)
{
    return shock_oracle::sampled_half_sine(amplitude, static_cast<int>(std::lround(duration * sr)));
}

// The record followed by the zero input of the channel's ring-down.
shock_oracle::ExactPeaks exact_response(const std::vector<double>& record, int ring_down,
                                        double sr, double fn, double damp)
{
    std::vector<double> followed = record;
    followed.resize(record.size() + ring_down, 0.0);
    return shock_oracle::PiecewiseLinearOscillator(fn, damp, 1.0 / sr).run(followed);
}

// The two oracles derived independently must agree where the record is
// sampled finely: below, at and above fn*T = 0.5, and where the pulse holds
// several primary maxima.
TEST(ValidationOracle, ExactResponseToFineRecordMatchesClosedForm)
{
    const double sr = 1e6;
    const std::vector<double> record = half_sine_at(sr);
    for (double fn : {5.0, 30.0, 45.4545, 100.0, 400.0, 2000.0}) {
        SCOPED_TRACE(fn);
        const shock_oracle::Peaks closed = shock_oracle::half_sine_undamped(amplitude, duration, fn);
        const int ring_down = static_cast<int>(1.25 / fn * sr);
        const shock_oracle::Peaks exact = exact_response(record, ring_down, sr, fn, 0.0).anywhere;
        EXPECT_NEAR(relative(exact.pos, closed.pos), 0.0, 1e-6);
        EXPECT_NEAR(relative(exact.neg, closed.neg), 0.0, 1e-6);
    }
}

TEST(ValidationOracle, ClosedFormKnownValues)
{
    // Resonance: A pi/2 both ways; a long pulse: the quasi-static 1 + small
    // overshoot; a short one: the residual 4 fnT A.
    EXPECT_NEAR(shock_oracle::half_sine_undamped(1.0, 1.0, 0.5).pos, pi / 2, 1e-12);
    EXPECT_NEAR(shock_oracle::half_sine_undamped(1.0, 1.0, 0.5 + 1e-7).pos, pi / 2, 1e-6);
    EXPECT_NEAR(shock_oracle::half_sine_undamped(1.0, 1.0, 100.0).pos, 1.0, 0.01);
    EXPECT_NEAR(shock_oracle::half_sine_undamped(1.0, 1.0, 0.001).neg, 0.004, 1e-6);
}

struct FilterCase {
    double sr;
    double ratio;  // fn/sr
    double damp;
};

const FilterCase filter_cases[] = {
    {1000.0, 0.001, 0.0},  {1000.0, 0.125, 0.05}, {10000.0, 0.01, 0.05},
    {10000.0, 0.1, 0.0},   {100000.0, 0.05, 0.2}, {100000.0, 0.002, 0.05},
};

// Smallwood's set is the exact discretisation for a record taken as straight
// lines between samples, so it must meet the exact response at every sample
// up to rounding, at any fn/sr and damping.
TEST(ValidationFilters, SmallwoodIsExactAtTheSamples)
{
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(testing::Message() << c.sr << " " << c.ratio << " " << c.damp);
        const double fn = c.ratio * c.sr;
        const std::vector<double> record = half_sine_at(c.sr);
        const SingleChannelRun sw = quiet_single_channel(record, 1.0 / c.sr, fn, c.damp, 2);
        const shock_oracle::Peaks exact =
            exact_response(record, sw.residual_steps, c.sr, fn, c.damp).at_samples;
        EXPECT_NEAR(relative(sw.pos, exact.pos), 0.0, 1e-9);
        EXPECT_NEAR(relative(sw.neg, exact.neg), 0.0, 1e-9);
    }
}

// Kelly-Richman's own error: about (pi fn/sr)^2 / 3 undamped, plus about
// 2 pi zeta fn/sr on peaks reached during the pulse. Held to 1.5 times that
// sum; a wrong coefficient shows up as a far larger error.
TEST(ValidationFilters, KellyRichmanErrorWithinItsOrder)
{
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(testing::Message() << c.sr << " " << c.ratio << " " << c.damp);
        const double fn = c.ratio * c.sr;
        const std::vector<double> record = half_sine_at(c.sr);
        const SingleChannelRun kr = quiet_single_channel(record, 1.0 / c.sr, fn, c.damp, 1);
        const shock_oracle::Peaks exact =
            exact_response(record, kr.residual_steps, c.sr, fn, c.damp).at_samples;
        const double expected = std::pow(pi * c.ratio, 2) / 3 + 2 * pi * c.damp * c.ratio;
        EXPECT_LE(std::fabs(relative(kr.pos, exact.pos)), 1.5 * expected);
        EXPECT_LE(std::fabs(relative(kr.neg, exact.neg)), 1.5 * expected);
    }
}

// Between samples the true peak can only be higher, and by no more than a
// sinusoid's crest half a step from the nearest sample.
TEST(ValidationFilters, PeakBetweenSamplesWithinCosineBound)
{
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(testing::Message() << c.sr << " " << c.ratio << " " << c.damp);
        const double fn = c.ratio * c.sr;
        const std::vector<double> record = half_sine_at(c.sr);
        const int ring_down = quiet_single_channel(record, 1.0 / c.sr, fn, c.damp, 2).residual_steps;
        const shock_oracle::ExactPeaks exact = exact_response(record, ring_down, c.sr, fn, c.damp);
        const double bound = 1 - std::cos(pi * c.ratio);
        for (auto [sampled, anywhere] : {std::pair{exact.at_samples.pos, exact.anywhere.pos},
                                         std::pair{exact.at_samples.neg, exact.anywhere.neg}}) {
            EXPECT_LE(sampled, anywhere * (1 + 1e-12));
            EXPECT_GE(relative(sampled, anywhere), -bound * (1 + 1e-6));
        }
    }
}

// End to end against the closed form, undamped, at 100000 samples/s where the
// record itself is close to the sine: each algorithm within the bound between
// samples plus its own error.
TEST(ValidationFilters, BothAlgorithmsNearClosedForm)
{
    const double sr = 100000.0;
    const std::vector<double> record = half_sine_at(sr);
    for (double ratio : {0.001, 0.01, 0.05, 0.125}) {
        const double fn = ratio * sr;
        const shock_oracle::Peaks closed = shock_oracle::half_sine_undamped(amplitude, duration, fn);
        const double sampling = 1 - std::cos(pi * ratio);
        for (int algorithm : {1, 2}) {
            SCOPED_TRACE(testing::Message() << ratio << " algorithm " << algorithm);
            const double own = algorithm == 1 ? 1.5 * std::pow(pi * ratio, 2) / 3 : 0.0;
            const SingleChannelRun run = quiet_single_channel(record, 1.0 / sr, fn, 0.0, algorithm);
            EXPECT_NEAR(relative(run.pos, closed.pos), 0.0, sampling + own + 1e-5);
        }
    }
}

const double g = standard_gravity;

// A peak of a relative spectrum (as a magnitude) against its reference; a
// node of the spectrum, a reference far below the other peak's, is skipped.
void expect_relative_near(double value, double reference, double other_reference, double low, double high,
                          const char* what)
{
    if (reference < 1e-6 * std::max(reference, other_reference)) return;
    const double error = relative(value, reference);
    EXPECT_GE(error, low) << what;
    EXPECT_LE(error, high) << what;
}

void expect_spectrum_near(const ChannelPeaks& run, const shock_oracle::Peaks& reference, double low, double high,
                          const char* what)
{
    expect_relative_near(run.pos, reference.pos, reference.neg, low, high, what);
    expect_relative_near(-run.neg, reference.neg, reference.pos, low, high, what);
}

shock_oracle::Peaks times(const shock_oracle::Peaks& p, double by)
{
    return {p.pos * by, p.neg * by};
}

// The relative spectra are the exact response to the record taken as straight
// lines, whichever filter set steps the acceleration: at the samples of the
// half-sine (reference (b)) and of a held step (its closed form) they agree
// up to rounding.
TEST(ValidationRelative, ExactAtTheSamplesWithEitherAlgorithm)
{
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(testing::Message() << c.sr << " " << c.ratio << " " << c.damp);
        const double fn = c.ratio * c.sr;
        const double wn = 2 * pi * fn;
        const std::vector<double> record = half_sine_at(c.sr);
        for (int algorithm : {1, 2}) {
            const SingleChannelRun run = quiet_single_channel(record, 1.0 / c.sr, fn, c.damp, algorithm);
            const shock_oracle::ExactPeaks exact = exact_response(record, run.residual_steps, c.sr, fn, c.damp);
            expect_spectrum_near(run.reldisp, times(exact.disp_at_samples, g), -1e-11, 1e-11, "reldisp");
            expect_spectrum_near(run.relvel, times(exact.vel_at_samples, g), -1e-11, 1e-11, "relvel");
            expect_spectrum_near(run.pvss, times(exact.disp_at_samples, g * wn), -1e-11, 1e-11, "pvss");
        }
    }
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(testing::Message() << "held step " << c.sr << " " << c.ratio << " " << c.damp);
        const double fn = c.ratio * c.sr;
        const int hold = static_cast<int>(std::lround(2.0 / c.ratio));
        std::vector<double> record(static_cast<std::size_t>(hold) + 1, amplitude);
        record[0] = 0.0;
        const SingleChannelRun run = quiet_single_channel(record, 1.0 / c.sr, fn, c.damp, 1);
        shock_oracle::Peaks disp, vel;
        shock_oracle::HeldStep(amplitude, hold, fn, c.damp, 1.0 / c.sr)
            .at_samples(static_cast<int>(record.size()) + run.residual_steps, disp, vel);
        expect_spectrum_near(run.reldisp, times(disp, g), -1e-11, 1e-11, "reldisp");
        expect_spectrum_near(run.relvel, times(vel, g), -1e-11, 1e-11, "relvel");
    }
}

// Against the closed forms: undamped, y = -wn^2 z turns the half-sine's
// acceleration spectrum into its displacement spectrum (the positive
// acceleration peak is the most negative z), and its velocity has its own;
// the held step's excursions against the ideal step's. Within the peak
// between samples, plus the record's own error: the half-sine's straight
// lines (below 1e-6 at 100000 samples/s), the step's one-step rise (about
// (pi fn/sr)^2 / 3 on z and twice that on z').
TEST(ValidationRelative, NearTheClosedForms)
{
    const double sr = 100000.0;
    const std::vector<double> record = half_sine_at(sr);
    for (double ratio : {0.001, 0.01, 0.05, 0.125}) {
        SCOPED_TRACE(testing::Message() << "half-sine " << ratio);
        const double fn = ratio * sr;
        const double wn = 2 * pi * fn;
        const double sampling = 1 - std::cos(pi * ratio);
        const SingleChannelRun run = quiet_single_channel(record, 1.0 / sr, fn, 0.0, 2);
        const shock_oracle::Peaks acc = shock_oracle::half_sine_undamped(amplitude, duration, fn);
        const shock_oracle::Peaks disp = {acc.neg * g / (wn * wn), acc.pos * g / (wn * wn)};
        const shock_oracle::Peaks vel = times(shock_oracle::half_sine_undamped_velocity(amplitude, duration, fn), g);
        expect_spectrum_near(run.reldisp, disp, -(sampling + 1e-6), 1e-6, "reldisp");
        expect_spectrum_near(run.relvel, vel, -(sampling + 1e-6), 1e-6, "relvel");
        expect_spectrum_near(run.pvss, times(disp, wn), -(sampling + 1e-6), 1e-6, "pvss");
    }
    for (double ratio : {0.001, 0.01, 0.1})
        for (double damp : {0.0, 0.05}) {
            SCOPED_TRACE(testing::Message() << "step " << ratio << " " << damp);
            const double step_sr = 10000.0;
            const double fn = ratio * step_sr;
            const double rise = std::pow(pi * ratio, 2);
            const double sampling = 1 - std::cos(pi * ratio);
            const int hold = static_cast<int>(std::lround(2.0 / ratio));
            std::vector<double> held(static_cast<std::size_t>(hold) + 1, amplitude);
            held[0] = 0.0;
            const SingleChannelRun run = quiet_single_channel(held, 1.0 / step_sr, fn, damp, 2);
            const shock_oracle::StepExtremes ideal = shock_oracle::ideal_step(amplitude, fn, damp);
            EXPECT_LE(relative(-run.reldisp.neg, ideal.disp * g), 1e-12);
            EXPECT_GE(relative(-run.reldisp.neg, ideal.disp * g), -(sampling + rise / 2));
            EXPECT_LE(relative(-run.relvel.neg, ideal.vel * g), 1e-12);
            EXPECT_GE(relative(-run.relvel.neg, ideal.vel * g), -(sampling + rise));
        }
}

}  // namespace
