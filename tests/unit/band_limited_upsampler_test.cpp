#include "input/band_limited_upsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frequency_grid.h"
#include "tests/unit/sine_oracle.h"
#include "tests/unit/upsampled_channel_run.h"

using namespace tarvelin;

namespace {

const double two_pi = 2 * std::acos(-1.0);

struct Upsampled {
    std::vector<double> times, values;
};

// The record x[k] at times 0.5 + k dt, upsampled and read `block` samples at a time.
Upsampled upsample(const std::vector<double>& x, double dt, int factor, int block)
{
    const UpsamplingFilter filter = upsampling_filter(factor);
    std::size_t next = 0;
    // The source gives at most 5 samples a call, so that holding and
    // dropping record samples is exercised across many reads.
    UpsampledStream stream(filter, dt / factor, [&](double* times, double* values, int most) {
        int got = 0;
        for (; got < most && got < 5 && next < x.size(); ++got, ++next) {
            times[got] = 0.5 + static_cast<double>(next) * dt;
            values[got] = x[next];
        }
        return got;
    });
    Upsampled out;
    std::vector<double> ts(static_cast<std::size_t>(block)), xs(static_cast<std::size_t>(block));
    for (int got; (got = stream.read(ts.data(), xs.data(), block)) > 0;) {
        out.times.insert(out.times.end(), ts.begin(), ts.begin() + got);
        out.values.insert(out.values.end(), xs.begin(), xs.begin() + got);
    }
    return out;
}

std::vector<double> sampled_sine(double cycles_per_sample, std::size_t samples)
{
    std::vector<double> x(samples);
    for (std::size_t k = 0; k < samples; ++k) x[k] = std::sin(two_pi * cycles_per_sample * static_cast<double>(k) + 0.3);
    return x;
}

}  // namespace

TEST(BandLimitedUpsampler, FactorGivesAtLeastThePointsAskedFor)
{
    struct Case {
        double points, frequency, rate;
        int factor;
    };
    for (const Case& c : {Case{10, 2500, 10000, 3}, Case{12, 2500, 10000, 3}, Case{10, 2000, 10000, 2},
                          Case{4, 1000, 10000, 1}, Case{12, 6451, 51200, 2}, Case{20, 25600, 51200, 10}}) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(upsampling_factor(c.points, c.frequency, c.rate), c.factor);
        EXPECT_GE(c.factor * c.rate / c.frequency, c.points);
    }
}

// The record's samples come through untouched, at their own times, with
// factor - 1 new ones between each two, and the result does not depend on
// how the stream is read: a record longer than the samples it holds at
// once, read in blocks of 7 and of 4096.
TEST(BandLimitedUpsampler, KeepsTheRecordsSamplesAndStreamsAlike)
{
    const std::vector<double> x = sampled_sine(0.137, 20011);
    const double dt = 1e-4;
    for (int factor : {1, 2, 3, 5}) {
        SCOPED_TRACE(factor);
        const Upsampled small = upsample(x, dt, factor, 7);
        const Upsampled large = upsample(x, dt, factor, 4096);
        ASSERT_EQ(small.values.size(), (x.size() - 1) * static_cast<std::size_t>(factor) + 1);
        EXPECT_EQ(small.values, large.values);
        EXPECT_EQ(small.times, large.times);
        for (std::size_t k = 0; k < x.size(); ++k) {
            const std::size_t at = k * static_cast<std::size_t>(factor);
            ASSERT_EQ(small.values[at], x[k]);
            ASSERT_EQ(small.times[at], 0.5 + static_cast<double>(k) * dt);
            if (factor > 1 && k + 1 < x.size()) {
                ASSERT_EQ(small.times[at + 1], small.times[at] + dt / factor);
            }
        }
    }
}

// Between the samples, away from the ends, the new samples lie on the sine
// the record was sampled from, up to near the filter's band edge; and a
// constant stays constant.
TEST(BandLimitedUpsampler, FollowsTheSampledSine)
{
    struct Case {
        double cycles_per_sample;
        double tolerance;
    };
    const int factor = 4;
    for (const Case& c : {Case{0.0, 1e-15}, Case{0.05, 5e-5}, Case{0.2, 5e-5}, Case{0.3, 5e-5}, Case{0.4, 1e-3}}) {
        SCOPED_TRACE(c.cycles_per_sample);
        const std::vector<double> x = sampled_sine(c.cycles_per_sample, 400);
        const Upsampled up = upsample(x, 1.0, factor, 64);
        double worst = 0.0;
        for (std::size_t i = 40 * factor; i < up.values.size() - 40 * factor; ++i) {
            const double t = static_cast<double>(i) / factor;
            worst = std::max(worst, std::fabs(up.values[i] - std::sin(two_pi * c.cycles_per_sample * t + 0.3)));
        }
        EXPECT_LE(worst, c.tolerance) << worst;
    }
}

// The absolute spectrum at the grid's top frequency of sine bursts at that
// frequency, sampled at its own rate and upsampled as --points-per-cycle
// does, against the closed-form response: within the error expected for
// the samples per cycle the run has (the figure README.md tabulates), where
// the record as read falls far outside it.
TEST(BandLimitedUpsampler, RecoversPeaksBetweenSamplesWithinTheStatedError)
{
    struct Case {
        double fn;      // cycles per record sample
        double points;  // --points-per-cycle
    };
    const double damp = 0.05;
    const int cycles = 40;
    for (const Case& c : {Case{0.3, 10}, Case{0.25, 12}, Case{0.25, 20}, Case{0.4, 20}}) {
        SCOPED_TRACE(c.points);
        const int factor = upsampling_factor(c.points, c.fn, 1.0);
        const double allowed = expected_peak_error(factor / c.fn);
        double worst_upsampled = 0.0, worst_raw = 0.0;
        for (double offset : {0.0, 0.25, 0.5, 0.75}) {
            const double t0 = 8 + offset, t1 = t0 + cycles / c.fn;
            std::vector<double> x(static_cast<std::size_t>(std::ceil(t1 + 3 / c.fn)), 0.0);
            for (std::size_t n = 0; n < x.size(); ++n) {
                const double t = static_cast<double>(n);
                if (t > t0 && t < t1) x[n] = std::sin(two_pi * c.fn * (t - t0));
            }
            const double t_end = static_cast<double>(x.size() - 1) + 1.2 / c.fn;
            const sine_oracle::Peaks exact = sine_oracle::SineBurst(1.0, c.fn, t0, cycles, c.fn, damp).peaks(t_end);
            const UpsampledPeaks up = run_upsampled_channel(x, 1.0, factor, c.fn, damp);
            const UpsampledPeaks raw = run_upsampled_channel(x, 1.0, 1, c.fn, damp);
            for (auto [value, reference] : {std::pair{up.pos, exact.pos}, std::pair{up.neg, exact.neg}})
                worst_upsampled = std::max(worst_upsampled, std::fabs(value - reference) / reference);
            for (auto [value, reference] : {std::pair{raw.pos, exact.pos}, std::pair{raw.neg, exact.neg}})
                worst_raw = std::max(worst_raw, std::fabs(value - reference) / reference);
        }
        EXPECT_LE(worst_upsampled, allowed);
        EXPECT_GT(worst_raw, 2 * allowed);
    }
}
