// The equivalent half-sine: its spectrum's shape against the oscillator's
// exact response, and the fit recovering a sampled pulse.

#include "engine/half_sine_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/unit/shock_oracle.h"

namespace {

using namespace tarvelin;

const double pi = std::acos(-1.0);

double relative(double value, double reference)
{
    return (value - reference) / reference;
}

// Undamped, the absolute acceleration is -wn^2 z, so the pseudo-velocity is
// the acceleration spectrum over wn: the oracle's closed form of it, for a
// pulse of unit amplitude and duration.
TEST(HalfSineShape, MatchesTheUndampedClosedForm)
{
    for (double u : {0.01, 0.1, 0.3, 0.49, 0.5, 0.51, 0.7, 1.0, 2.5, 10.0, 137.0}) {
        SCOPED_TRACE(u);
        const shock_oracle::Peaks peaks = shock_oracle::half_sine_undamped(1.0, 1.0, u);
        const double expected = std::max(peaks.pos, peaks.neg) / (2 * pi * u);
        // At f T = 1/2 the resonant limit stands in for the closed form.
        EXPECT_NEAR(relative(half_sine_pv_shape(u, 0.0), expected), 0.0, u == 0.5 ? 1e-7 : 1e-12);
    }
}

// Damped, against the exact response to the pulse finely sampled (a
// piecewise-linear input between samples), its displacement read at the
// samples: the shape, taken anywhere in time, is at least that and within
// the sampling's reach of it.
TEST(HalfSineShape, MatchesTheExactDampedResponse)
{
    const int points = 8000;
    const double dt = 1.0 / points;
    for (double damp : {0.05, 0.2}) {
        for (double u : {0.05, 0.4, 0.5, 1.3, 6.0}) {
            SCOPED_TRACE(testing::Message() << "damp " << damp << " u " << u);
            std::vector<double> x = shock_oracle::sampled_half_sine(1.0, points);
            x.resize(x.size() + static_cast<std::size_t>(1.25 / u * points), 0.0);
            const shock_oracle::ExactPeaks exact = shock_oracle::PiecewiseLinearOscillator(u, damp, dt).run(x);
            const double sampled =
                2 * pi * u * std::max(exact.disp_at_samples.pos, exact.disp_at_samples.neg);
            const double shape = half_sine_pv_shape(u, damp);
            EXPECT_GE(shape, sampled * (1 - 1e-9));
            EXPECT_NEAR(relative(shape, sampled), 0.0, 5e-6);
        }
    }
}

// A record's absolute pseudo-velocity spectrum (m/s) as the engine computes
// it, at the samples, over the record and the ring-down after it: a
// half-sine of amplitude (m/s^2) and duration sampled `steps` times over.
std::vector<double> sampled_pulse_pv(double amplitude, double duration, int steps, const std::vector<double>& fn,
                                     double damp)
{
    const double dt = duration / steps;
    std::vector<double> pv;
    for (double f : fn) {
        std::vector<double> x = shock_oracle::sampled_half_sine(amplitude, steps);
        x.resize(x.size() + static_cast<std::size_t>(1.25 / f / dt), 0.0);
        const shock_oracle::ExactPeaks exact = shock_oracle::PiecewiseLinearOscillator(f, damp, dt).run(x);
        pv.push_back(2 * pi * f * std::max(exact.disp_at_samples.pos, exact.disp_at_samples.neg));
    }
    return pv;
}

// Twelve to the octave from `from` to the classic end, an eighth of the rate.
std::vector<double> grid_from(double from, double rate)
{
    std::vector<double> fn;
    for (double f = from; f <= rate / 8; f *= std::pow(2.0, 1.0 / 12)) fn.push_back(f);
    return fn;
}

struct Recovery {
    double duration;
    double grid_from;
    double damp;
};

class HalfSineRecovery : public testing::TestWithParam<Recovery> {};

TEST_P(HalfSineRecovery, FindsTheSampledPulse)
{
    const Recovery c = GetParam();
    const double amplitude = 981.0;  // m/s^2
    const int steps = 100;
    const std::vector<double> fn = grid_from(c.grid_from, steps / c.duration);
    const std::vector<double> pv = sampled_pulse_pv(amplitude, c.duration, steps, fn, c.damp);
    const std::optional<HalfSineFit> fit = fit_half_sine(fn, pv, c.damp);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(relative(fit->amplitude, amplitude), 0.0, 0.01);
    EXPECT_NEAR(relative(fit->duration, c.duration), 0.0, 0.01);
    // The pulse found envelopes the record's spectrum at every frequency.
    EXPECT_GE(fit->max_overtest, 1.0);
    for (std::size_t i = 0; i < fn.size(); ++i)
        EXPECT_GE(fit->amplitude * fit->duration * half_sine_pv_shape(fn[i] * fit->duration, c.damp),
                  pv[i] * (1 - 1e-12))
            << fn[i];
}

INSTANTIATE_TEST_SUITE_P(Pulses, HalfSineRecovery,
                         testing::Values(Recovery{0.001, 1, 0}, Recovery{0.005, 1, 0.05}, Recovery{0.011, 1, 0},
                                         Recovery{0.011, 1, 0.05}, Recovery{0.020, 1, 0.05},
                                         Recovery{0.011, 50, 0}, Recovery{0.011, 50, 0.05}));

TEST(HalfSineFit, NeedsAPositiveSpectrum)
{
    EXPECT_FALSE(fit_half_sine({10, 20}, {0, -1}, 0.05));
    EXPECT_FALSE(fit_half_sine({}, {}, 0.05));
}

TEST(HalfSineFit, SaysWhenTheGridStartsTooHigh)
{
    EXPECT_TRUE(half_sine_duration_determined(1, 0.011));
    EXPECT_FALSE(half_sine_duration_determined(50, 0.011));
}

}  // namespace
