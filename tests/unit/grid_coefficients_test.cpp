/*
 * Checks the oscillator bank's frequency grid and the filter coefficients computed for each of its
 * channels. build_frequency_grid fills fn from fn[0], in twelfth-octave or constant-bandwidth
 * steps. It stops at the first frequency past an eighth of the sample rate, or when the bank is
 * full, and returns false only in that second case. compute_filter_coefficients then fills a1, a2,
 * b1, b2 and b3 for each channel of that grid, with algorithm 1 leaving b3 zero. The tests preset
 * slots to marker values, so any write past channel_count shows.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "algorithm_answer.h"
#include "engine/filter_coefficients.h"
#include "engine/frequency_grid.h"

using namespace tarvelin;

namespace {

const double pi = 3.141592653589793;

// fn[0] is the grid's start. Every other slot is set to -1, a value no grid step produces.
std::unique_ptr<OscillatorBank> bank_from(double start)
{
    auto bank = std::make_unique<OscillatorBank>();
    for (int k = 0; k < max_channels; ++k) bank->fn[k] = -1.0;  // shows any frequency left unwritten
    bank->fn[0] = start;
    return bank;
}

// Spacing 1 asks for twelfth octaves and any other value for constant steps of bandwidth hertz.
// Only these three fields are set.
StepSettings grid_settings(long spacing, double sr, double bandwidth = 0.0)
{
    StepSettings s;
    s.spacing = spacing == 1 ? Spacing::twelfth_octave : Spacing::constant_bandwidth;
    s.sr = sr;
    s.bandwidth = bandwidth;
    return s;
}

TEST(FrequencyGrid, TwelfthOctavesFromTenHertz)
{
    auto bank = bank_from(10.0);
    ASSERT_TRUE(build_frequency_grid(*bank, grid_settings(1, 1000.0)));
    // The limit is 1000/8 = 125 Hz. fn[43] = 119.86 is still under it, and fn[44] = 126.99 is the
    // first past it and is kept, so there are 45 channels.
    EXPECT_EQ(bank->channel_count, 45);
    EXPECT_EQ(bank->fn[0], 10.0);
    // Every twelfth step is an exact octave.
    EXPECT_EQ(bank->fn[12], 20.0);
    EXPECT_EQ(bank->fn[24], 40.0);
    EXPECT_EQ(bank->fn[36], 80.0);
    EXPECT_NEAR(bank->fn[43], 119.8646, 5e-5);
    EXPECT_NEAR(bank->fn[44], 126.9921, 5e-5);
    for (int k = 1; k < bank->channel_count; ++k) {
        EXPECT_LT(bank->fn[k - 1], bank->fn[k]);
        EXPECT_NEAR(bank->fn[k], 10.0 * std::exp2(k / 12.0), 1e-12 * bank->fn[k]);
    }
}

TEST(FrequencyGrid, ConstantBandwidthIsARunningSum)
{
    auto bank = bank_from(10.0);
    ASSERT_TRUE(build_frequency_grid(*bank, grid_settings(2, 1000.0, 5.0)));
    // In steps of 5 Hz, fn[23] = 125 equals the limit and does not stop the grid. fn[24] = 130
    // passes it and is the last, giving 25 channels.
    EXPECT_EQ(bank->channel_count, 25);
    EXPECT_EQ(bank->fn[23], 125.0);  // equal to sr/8 does not end the grid
    EXPECT_EQ(bank->fn[24], 130.0);

    // 0.1 is not exact in binary, so a running sum and fn[0] + k * 0.1 part.
    bank = bank_from(10.0);
    ASSERT_TRUE(build_frequency_grid(*bank, grid_settings(2, 1000.0, 0.1)));
    double sum = 10.0;
    bool parted = false;
    for (int k = 1; k < bank->channel_count; ++k) {
        sum = sum + 0.1;
        // Each frequency must equal the running sum exactly, not merely come close.
        ASSERT_EQ(bank->fn[k], sum) << k;
        parted = parted || sum != 10.0 + k * 0.1;
    }
    EXPECT_TRUE(parted);
    // The last channel is the first one past 125 Hz; the one before it is not.
    EXPECT_GT(bank->fn[bank->channel_count - 1], 125.0);
    EXPECT_LE(bank->fn[bank->channel_count - 2], 125.0);
}

TEST(FrequencyGrid, StartAboveTheLimitGivesTwoChannels)
{
    // From 200 Hz, already past 125, one step is still written before the grid stops, in both
    // spacings.
    for (long spacing : {1L, 2L}) {
        auto bank = bank_from(200.0);
        ASSERT_TRUE(build_frequency_grid(*bank, grid_settings(spacing, 1000.0, 3.0)));
        EXPECT_EQ(bank->channel_count, 2) << spacing;
        EXPECT_GT(bank->fn[1], 200.0);
        EXPECT_EQ(bank->fn[2], -1.0);  // nothing written past the end
    }
}

TEST(FrequencyGrid, FillsToCapacityAndNoFurther)
{
    auto bank = bank_from(1.0);
    // From 1 Hz in 0.01 Hz steps, the 1250 Hz limit is out of reach, so the bank fills and the
    // call reports false.
    EXPECT_FALSE(build_frequency_grid(*bank, grid_settings(2, 10000.0, 0.01)));
    EXPECT_EQ(bank->channel_count, max_channels);
    EXPECT_NEAR(bank->fn[max_channels - 1], 1.0 + 19999 * 0.01, 1e-9);

    // Twelfth octaves cross any finite limit long before the capacity.
    bank = bank_from(1.1e-20);
    // From 1.1e-20 the octaves double every twelve steps and pass DBL_MAX/8 with room to spare, so
    // the call returns true.
    EXPECT_TRUE(build_frequency_grid(*bank, grid_settings(1, DBL_MAX)));
    int n = bank->channel_count;
    EXPECT_LT(n, max_channels);
    EXPECT_GT(bank->fn[n - 1], DBL_MAX / 8);
    EXPECT_LE(bank->fn[n - 2], DBL_MAX / 8);
}

struct Coefficients {
    double a1, a2, b1, b2, b3;
};

StepSettings filter_settings(int algorithm, double damp, double dt)
{
    StepSettings s;
    s.algorithm = algorithm_answer(algorithm);
    s.damp = damp;
    s.dt = dt;
    return s;
}

// Runs the coefficient step on a one-channel bank at fn and reads channel 0 back.
Coefficients coefficients_of(int algorithm, double fn, double damp, double dt)
{
    auto bank = bank_from(fn);
    bank->channel_count = 1;
    compute_filter_coefficients(*bank, filter_settings(algorithm, damp, dt));
    return {bank->a1[0], bank->a2[0], bank->b1[0], bank->b2[0], bank->b3[0]};
}

// Agreement to seven significant digits, as a table printed to seven gives.
void expect_seven_digits(double value, double expected, const char* what)
{
    // unit is one in the seventh significant digit of expected: 1e-6 for 1.568887, 1e-8 for
    // 0.06283185. Half a unit allows for the table's rounding.
    double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 6);
    EXPECT_NEAR(value, expected, 0.5 * unit) << what;
}

TEST(FilterCoefficients, WorkedExampleOneHundredHertz)
{
    // Here 2π·fn·dt = 0.6283, and the expected a2 is -exp(-2·0.05·0.6283) = -0.9391. Both
    // algorithms give the same a1 and a2 and differ only in the b terms.
    Coefficients kr = coefficients_of(1, 100.0, 0.05, 0.001);
    expect_seven_digits(kr.a1, 1.568887, "KR a1");
    expect_seven_digits(kr.a2, -0.9391014, "KR a2");
    expect_seven_digits(kr.b1, 0.06283185, "KR b1");
    expect_seven_digits(kr.b2, 0.3068770, "KR b2");
    EXPECT_EQ(kr.b3, 0.0);

    Coefficients sw = coefficients_of(2, 100.0, 0.05, 0.001);
    expect_seven_digits(sw.a1, 1.568887, "SW a1");
    expect_seven_digits(sw.a2, -0.9391014, "SW a2");
    expect_seven_digits(sw.b1, 0.09328992, "SW b1");
    expect_seven_digits(sw.b2, 0.2445332, "SW b2");
    expect_seven_digits(sw.b3, 0.03239129, "SW b3");
}

TEST(FilterCoefficients, TheAlgorithmPicksTheSet)
{
    Coefficients sw = coefficients_of(2, 37.5, 0.03, 0.0005);
    EXPECT_NE(sw.b3, 0.0);
    // At other settings too, algorithm 2 gives a nonzero b3 and a b1 different from algorithm 1's.
    EXPECT_NE(coefficients_of(1, 37.5, 0.03, 0.0005).b1, sw.b1);
}

TEST(FilterCoefficients, EveryChannelOfTheGridAndNoMore)
{
    for (int algorithm : {1, 2}) {
        auto bank = bank_from(10.0);
        StepSettings s = grid_settings(1, 1000.0);
        s.algorithm = algorithm_answer(algorithm);
        s.damp = 0.05;
        s.dt = 0.001;
        ASSERT_TRUE(build_frequency_grid(*bank, s));
        int n = bank->channel_count;
        // a1 and b3 are preset to 99 in every slot, so the checks below show which channels were
        // written.
        for (int k = 0; k < max_channels; ++k) bank->b3[k] = bank->a1[k] = 99.0;
        compute_filter_coefficients(*bank, s);
        for (int k = 0; k < n; ++k) {
            EXPECT_NE(bank->a1[k], 99.0) << k;
            if (algorithm == 1) {
                EXPECT_EQ(bank->b3[k], 0.0) << k;  // the last channel too
            }
        }
        // Slot n, just past the grid, keeps 99: nothing is computed beyond channel_count.
        EXPECT_EQ(bank->a1[n], 99.0);
        EXPECT_EQ(bank->b3[n], 99.0);
    }
}

TEST(FilterCoefficients, UndampedForms)
{
    for (double fn : {1.0, 10.0, 100.0, 1000.0}) {
        double dt = 1e-4;
        // k is the angle, 2π·fn·dt, that the oscillator turns in one step. With damp 0 the
        // expected terms are closed forms in k.
        double k = 2 * pi * fn * dt;
        Coefficients kr = coefficients_of(1, fn, 0.0, dt);
        EXPECT_NEAR(kr.a1, 2 * std::cos(k), 1e-14) << fn;
        EXPECT_EQ(kr.a2, -1.0);
        EXPECT_EQ(kr.b1, 0.0);
        EXPECT_NEAR(kr.b2, 2 * pi * fn * dt * std::sin(k), 1e-14) << fn;
        EXPECT_EQ(kr.b3, 0.0);

        Coefficients sw = coefficients_of(2, fn, 0.0, dt);
        EXPECT_NEAR(sw.a1, 2 * std::cos(k), 1e-14) << fn;
        EXPECT_EQ(sw.a2, -1.0);
        EXPECT_NEAR(sw.b1, 1 - std::sin(k) / k, 1e-14) << fn;
        EXPECT_EQ(sw.b1, sw.b3) << fn;
    }
}

TEST(FilterCoefficients, SmallwoodSettlesToAConstantInput)
{
    // With y = x = 1 held, y0 = a1 + a2 + b1 + b2 + b3 must come back as 1.
    for (double damp : {0.0, 0.01, 0.05, 0.3, 0.9}) {
        auto bank = bank_from(2.0);
        StepSettings s = grid_settings(1, 20000.0);
        s.algorithm = Algorithm::smallwood;
        s.damp = damp;
        s.dt = 1 / 20000.0;
        ASSERT_TRUE(build_frequency_grid(*bank, s));
        compute_filter_coefficients(*bank, s);
        for (int k = 0; k < bank->channel_count; ++k) {
            // Held over the whole grid from 2 Hz to just past 2500 Hz, to 1e-12, for damping from
            // none to 0.9.
            double inputs = bank->b1[k] + bank->b2[k] + bank->b3[k];
            ASSERT_NEAR(inputs, 1 - bank->a1[k] - bank->a2[k], 1e-12) << "damp " << damp << " channel " << k;
        }
    }
}

}  // namespace
