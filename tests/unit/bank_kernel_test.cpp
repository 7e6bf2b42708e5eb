// Every block-step variant, and the two passes built on it, against the
// plain step_channel taken one sample and one channel at a time; a variant
// the machine cannot run is reported skipped.
// Equality is bitwise over every field of every channel: no tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "algorithm_answer.h"
#include "reversal_recorder.h"
#include "results/run_settings.h"
#include "test_files.h"
#include "engine/bank_kernel.h"
#include "engine/filter_coefficients.h"
#include "engine/oscillator_bank.h"
#include "engine/response_passes.h"
#include "run/record_phases.h"
#include "input/sample_reader.h"

using namespace tarvelin;

namespace {

struct Variant {
    const char* name;
    BlockStep step;
    bool (*runs)();
};

const Variant variants[] = {{"sse2", step_block_sse2, [] { return true; }},
                            {"avx2", step_block_avx2, cpu_runs_avx2},
                            {"avx512", step_block_avx512, cpu_runs_avx512}};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

// Bitwise equality of every field of every channel, so -0 against +0 or a
// different NaN shows too.
void expect_same_banks(OscillatorBank& want, OscillatorBank& got, const std::string& what)
{
    EXPECT_EQ(want.channel_count, got.channel_count) << what;
    for (const BankField& field : bank_fields) {
        const double* w = field.in(want);
        const double* g = field.in(got);
        for (int m = 0; m < max_channels; ++m) {
            if (std::memcmp(&w[m], &g[m], sizeof(double)) != 0) {
                ADD_FAILURE() << what << ": " << field.name << "[" << m << "] is " << g[m]
                              << ", the plain step gives " << w[m];
                return;
            }
        }
    }
}

std::unique_ptr<OscillatorBank> copy_of(const OscillatorBank& bank)
{
    return std::make_unique<OscillatorBank>(bank);
}

// The kinds of bank and input the kernel must follow exactly.
struct Case {
    const char* name;
    int algorithm;        // 0: echo channels, y0 = x0, with inputs from a few values
    double fn_low;        // grid of channel frequencies, as fractions of sr
    double fn_high;
    double offset;        // added to the input: negative moves crests below zero
    double b;
    int channels;
    int samples;
    bool relative;        // the relative state stepped too
    // The extremes every channel starts from, of the acceleration and the
    // relative state alike.
    double start_high = 0.0;
    double start_low = 0.0;
};

const Case cases[] = {
    // Realistic coefficients, crest-dense near sr/8, the run's usual b.
    {"smallwood_dense_crests", 2, 0.02, 0.125, 0.0, 6.4, 700, 600, false},
    {"kelly_richman_b4", 1, 0.0005, 0.125, 0.0, 4.0, 517, 333, false},
    // b = 0: every crest adds exactly 1.
    {"b_zero", 2, 0.01, 0.125, 0.0, 0.0, 300, 400, false},
    // Responses mostly below zero, so crests are negative.
    {"negative_crests", 2, 0.05, 0.125, -50.0, 6.4, 260, 500, false},
    // y0 = x0 over a few input values: equal extremes later (the first time
    // stays), flat tops (no crest), crests at zero and below it.
    {"echo_ties", 0, 0.0, 0.0, 0.0, 6.4, 270, 700, false},
    {"echo_ties_b0", 0, 0.0, 0.0, 0.0, 0.0, 9, 300, false},
    // The relative state beside the acceleration, at low and high fn/sr.
    {"smallwood_relative", 2, 0.0005, 0.125, 0.0, 6.4, 700, 600, true},
    {"kelly_richman_relative_negative", 1, 0.02, 0.3, -50.0, 4.0, 261, 500, true},
    // A step must follow whatever extremes it is given, not only the zeros
    // a run starts from (the wide kernels test a value's magnitude first):
    // each on the wrong side of 0, NaN, and a highest of -0.
    {"extremes_on_the_wrong_side", 2, 0.01, 0.125, 0.0, 6.4, 77, 400, true, -1.5, 2.0},
    {"nan_extremes", 2, 0.01, 0.125, 0.0, 6.4, 77, 400, true, std::nan(""), std::nan("")},
    {"negative_zero_highest", 2, 0.01, 0.125, 0.0, 6.4, 77, 400, true, -0.0, 0.0},
    // z the running sum of the echo's input: it stays put where the input
    // is 0, so it turns after flat stretches, and stays at 0 until the
    // input first moves it.
    {"echo_z_flat_stretches", 0, 0.0, 0.0, 0.0, 6.4, 45, 700, true},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::unique_ptr<OscillatorBank> bank_for(const Case& c, std::mt19937_64& rng)
{
    auto bank = std::make_unique<OscillatorBank>();  // value-initialised: all zero
    bank->channel_count = c.channels;
    RunSettings s;
    s.sr = 1000.0;
    s.dt = 1.0 / s.sr;
    s.damp = 0.05;
    s.algorithm = algorithm_answer(c.algorithm);
    if (c.relative) s.spectra.add(Spectrum::relvel);
    std::uniform_real_distribution<double> frac(c.fn_low, c.fn_high);
    for (int m = 0; m < c.channels; ++m) bank->fn[m] = frac(rng) * s.sr;
    if (c.algorithm == 0) {
        for (int m = 0; m < c.channels; ++m) bank->b1[m] = 1.0;
        // z + x0 each step, v left at 0.
        for (int m = 0; m < c.channels && c.relative; ++m) bank->rg1z[m] = 1.0;
        bank->relative = c.relative;
    } else
        compute_filter_coefficients(*bank, s);
    for (double* high : {bank->pos_srs, bank->reldisp_pos, bank->relvel_pos})
        for (int m = 0; m < c.channels; ++m) high[m] = c.start_high;
    for (double* low : {bank->neg_srs, bank->reldisp_neg, bank->relvel_neg})
        for (int m = 0; m < c.channels; ++m) low[m] = c.start_low;
    // Channels past the count hold junk that no step may touch.
    for (int m = c.channels; m < max_channels; ++m) bank->y1[m] = bank->pos_srs[m] = 7.0;
    return bank;
}

std::vector<double> input_for(const Case& c, std::mt19937_64& rng)
{
    std::vector<double> x(c.samples);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_int_distribution<int> level(-3, 2);
    for (int k = 0; k < c.samples; ++k)
        x[k] = c.algorithm == 0 ? 0.5 * level(rng) : c.offset + noise(rng) + 100.0 * std::exp(-0.01 * k) * std::sin(0.3 * k);
    return x;
}

class BlockStepTest : public ::testing::TestWithParam<std::tuple<Case, Variant>> {};

TEST_P(BlockStepTest, VariantMatchesThePlainStepBitForBit)
{
    const auto& [c, v] = GetParam();
    if (!v.runs()) GTEST_SKIP() << v.name << " does not run on this machine";
    std::mt19937_64 rng(42);
    auto start = bank_for(c, rng);
    std::vector<double> x = input_for(c, rng);
    std::vector<double> t(c.samples);
    for (int k = 0; k < c.samples; ++k) t[k] = 0.25 + k * 1e-3;

    // The plain way: samples outer, channels inner. Channel 0 is left out and
    // the range ends off any vector or group boundary.
    const int first = 1;
    auto want = copy_of(*start);
    for (int k = 0; k < c.samples; ++k)
        for (int m = first; m < c.channels; ++m) step_channel(*want, m, x[k], t[k], c.b);

    auto got = copy_of(*start);
    const PassConsumers crests(c.b);
    // Uneven blocks, one of a single sample and one longer than a kernel
    // block, so no block size is special.
    for (int k = 0, n = 1; k < c.samples; k += n, n = k == 1 ? block_samples + 45 : n * 3 % 200 + 1) {
        int count = std::min(n, c.samples - k);
        v.step(*got, first, c.channels, &x[k], &t[k], count, crests, k);
    }
    expect_same_banks(*want, *got, std::string(c.name) + " with " + v.name);
}

// With consumers asking for every kind, each variant hands on exactly the
// turning points of the plain step's series, each channel's in sample order,
// numbered from the first call's first sample on; and the crest sums, kept
// among the other kinds, are the plain step's still.
TEST_P(BlockStepTest, VariantQueuesEveryTurningPointInSampleOrder)
{
    const auto& [c, v] = GetParam();
    if (!v.runs()) GTEST_SKIP() << v.name << " does not run on this machine";
    std::mt19937_64 rng(42);
    auto start = bank_for(c, rng);
    std::vector<double> x = input_for(c, rng);
    std::vector<double> t(c.samples);
    for (int k = 0; k < c.samples; ++k) t[k] = 0.25 + k * 1e-3;

    const int first = 1;
    auto want = copy_of(*start);
    std::vector<ChannelSeries> series(c.channels);
    for (int m = first; m < c.channels; ++m) series[m] = {{want->y2[m], want->y1[m]}, {want->rel_z[m]}};
    for (int k = 0; k < c.samples; ++k)
        for (int m = first; m < c.channels; ++m) {
            step_channel(*want, m, x[k], t[k], c.b);
            series[m].y.push_back(want->y1[m]);
            series[m].z.push_back(want->rel_z[m]);
        }

    auto got = copy_of(*start);
    ReversalRecorder seen(c.channels);
    {
        const PassConsumers consumers(c.b, {&seen});
        for (int k = 0, n = 1; k < c.samples; k += n, n = k == 1 ? block_samples + 45 : n * 3 % 200 + 1) {
            int count = std::min(n, c.samples - k);
            v.step(*got, first, c.channels, &x[k], &t[k], count, consumers, k);
        }
    }
    // z before it last moved is the finder's own; the plain step keeps none.
    for (int m = 0; m < c.channels; ++m) got->rel_z_before[m] = 0.0;
    const std::string what = std::string(c.name) + " with " + v.name;
    expect_same_banks(*want, *got, what);
    int turns = 0;
    for (int m = 0; m < c.channels; ++m) {
        const std::vector<SeenTurn> response = m < first ? std::vector<SeenTurn>{} : plain_response_turns(series[m].y, true);
        const std::vector<SeenTurn> z =
            m < first || !c.relative ? std::vector<SeenTurn>{} : plain_displacement_turns(series[m].z);
        EXPECT_EQ(seen.response[m], response) << what << ", channel " << m;
        EXPECT_EQ(seen.displacement[m], z) << what << ", channel " << m;
        turns += static_cast<int>(z.size());
        if (::testing::Test::HasFailure()) return;
    }
    if (c.relative) {
        EXPECT_GT(turns, c.channels) << what << ": z turns, or the test shows nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockStepTest,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(variants)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(BlockStep, EchoCasesHoldTiesFlatTopsAndNegativeCrests)
{
    // Guards the test above: its echo input must contain what it claims.
    std::mt19937_64 rng(42);
    const Case& c = cases[4];
    auto bank = bank_for(c, rng);
    std::vector<double> x = input_for(c, rng);
    int ties = 0, flats = 0, negative_crests = 0;
    for (int k = 2; k < c.samples; ++k) {
        ties += x[k] == 1.0;
        flats += x[k] == x[k - 1] && x[k - 1] > x[k - 2];
        negative_crests += x[k - 1] < 0 && x[k - 1] > x[k - 2] && x[k - 1] > x[k];
    }
    EXPECT_GT(ties, 10);
    EXPECT_GT(flats, 10);
    EXPECT_GT(negative_crests, 10);
}

TEST(BlockStep, ChosenVariantIsOneTheMachineRuns)
{
    BlockStep chosen = chosen_block_step();
    if (chosen == step_block_avx512) {
        EXPECT_TRUE(cpu_runs_avx512());
    }
    if (chosen == step_block_avx2) {
        EXPECT_TRUE(cpu_runs_avx2());
    }
    if (cpu_runs_avx512()) {
        EXPECT_EQ(chosen, step_block_avx512);
    }
}

// The residual pass as plainly stepped before it went by blocks: per step l,
// channels ascending until the first whose ring-down is over.
void plain_residual_pass(OscillatorBank& bank, const RunSettings& s)
{
    int steps = residual_step_count(bank, s);
    for (int l = 1; l <= steps; ++l) {
        double sl = l * s.dt;
        double t = s.t_end + sl;
        for (int m = 0; m < bank.channel_count; ++m) {
            if (residual_periods / bank.fn[m] < sl) break;
            step_channel(bank, m, 0.0, t, s.b);
        }
    }
}

struct GridCase {
    const char* name;
    std::vector<double> fn;
};

// Each grid is given at dt = 1/1000 s; 1.2/fn is then the ring-down length.
const GridCase grids[] = {
    // 1.2/fn = 300 steps exactly at channel 1 (fn = 4): the test is strict,
    // so it still takes step 300.
    {"ascending_with_exact_cut_off", {3.0, 4.0, 5.0, 7.0, 11.0, 50.0, 300.0, 400.0}},
    // Equal frequencies, as constant bandwidth grids can hold.
    {"equal_neighbours", {2.0, 2.0, 2.0, 9.0, 9.0, 600.0, 600.0}},
    // A lower frequency above a higher one still stops at the higher one's
    // end, and a channel ringing less than one step takes none.
    {"falling_then_rising", {2.0, 40.0, 3.0, 2.5, 1500.0, 5.0, 2.0}},
    {"first_channel_shortest", {2.0, 2000.0, 3.0}},
    // Long enough to cross several blocks with channels ending inside them.
    {"long_ring_down", {0.4, 0.5, 0.7, 1.0, 1.3, 2.0, 3.5, 9.0, 25.0, 60.0}},
};

void PrintTo(const GridCase& g, std::ostream* os)
{
    *os << g.name;
}

class ResidualPassTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(ResidualPassTest, MatchesThePlainStepLoop)
{
    const GridCase& g = GetParam();
    auto start = std::make_unique<OscillatorBank>();
    RunSettings s;
    s.sr = 1000.0;
    s.dt = 1.0 / s.sr;
    s.damp = 0.02;
    s.b = 6.4;
    s.algorithm = Algorithm::smallwood;
    s.t_end = 1.75;
    start->channel_count = static_cast<int>(g.fn.size());
    for (std::size_t m = 0; m < g.fn.size(); ++m) start->fn[m] = g.fn[m];
    compute_filter_coefficients(*start, s);
    // Ringing histories, as a primary pass leaves them.
    for (int m = 0; m < start->channel_count; ++m) {
        start->y1[m] = 3.0 + m;
        start->y2[m] = -2.0;
        start->x1[m] = 1.5;
        start->x2[m] = -0.5;
    }
    for (bool relative : {false, true}) {
        auto bank = copy_of(*start);
        if (relative) {
            s.spectra.add(Spectrum::reldisp);
            compute_filter_coefficients(*bank, s);
            for (int m = 0; m < bank->channel_count; ++m) {
                bank->rel_z[m] = 1e-3 * (m - 4);
                bank->rel_v[m] = 0.25;
            }
        }
        auto want = copy_of(*bank);
        plain_residual_pass(*want, s);
        residual_pass(*bank, s);
        expect_same_banks(*want, *bank, std::string(g.name) + (relative ? ", relative state" : ""));
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, ResidualPassTest, ::testing::ValuesIn(grids),
                         [](const auto& info) { return std::string(info.param.name); });

// The primary pass reads ahead in blocks; a record whose length is no
// multiple of the block, ending in a lone time, must step exactly as one
// read and one channel loop per sample.
TEST(PrimaryPass, BlocksOfSamplesStepAsOneSampleAtATime)
{
    for (int samples : {1, block_samples, 2 * block_samples + 37}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::vector<double> t, x;
        for (int k = 0; k < samples; ++k) {
            t.push_back(2.0 + k * 1e-3);
            x.push_back(std::sin(0.37 * k) * 40.0 + (k % 7) - 3.0);
            if (k + 1 < samples)
                std::fprintf(f, "%.17g %.17g\n", t.back(), x.back());
            else
                std::fprintf(f, "%.17g\n", t.back());  // lone time: keeps the last x
        }
        if (samples > 1) x.back() = x[samples - 2];
        std::rewind(f);

        auto start = std::make_unique<OscillatorBank>();
        RunSettings s;
        s.sr = 1000.0;
        s.dt = 1e-3;
        s.damp = 0.05;
        s.b = 6.4;
        s.algorithm = Algorithm::smallwood;
        start->channel_count = 300;
        for (int m = 0; m < 300; ++m) start->fn[m] = 1.0 + m * 0.4;
        compute_filter_coefficients(*start, s);

        auto want = copy_of(*start);
        for (int k = 0; k < samples; ++k)
            for (int m = 0; m < 300; ++m) step_channel(*want, m, samples == 1 ? 0.0 : x[k], t[k], s.b);

        auto got = copy_of(*start);
        RecordStore record;
        fill_store(record, f);
        ASSERT_TRUE(primary_pass_on_store(record, *got, s));
        close_store(record);
        EXPECT_EQ(s.total_samples, static_cast<unsigned>(samples));
        EXPECT_EQ(s.t_end, t.back());
        expect_same_banks(*want, *got, "primary pass of " + std::to_string(samples) + " samples");
    }
}

}  // namespace

namespace {

// The reader converts the usual record numbers in one sweep of its own; every
// value must still be the correctly rounded one (strtod is the oracle), at the
// edges of that sweep too: 19 and 20 digits, 2^53 and 2^53 + 1, powers of ten
// 1e22 and 1e23, three- and four-digit exponents, signs, bare points.
TEST(SampleReader, NumbersReadInOneSweepAreCorrectlyRounded)
{
    std::vector<std::string> texts = {
        "0", "-0", "+0", "5.", ".5", "-.5", "+7", "1e5", "1E-5", "2.5e+003", "9007199254740992",
        "9007199254740993", "-9007199254740993e-3", "1234567890123456789", "12345678901234567890",
        "1e22", "1e23", "1.5e-22", "1.5e-23", "3e-300", "4.9e-324", "1.7976931348623157e308",
        "0.000000000000000000000000001", "123e0001", "0001.2500", "1.000000000e-05", "-1.824452e+00"};
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 21), exponent(-40, 40), coin(0, 3);
    for (int i = 0; i < 20000; ++i) {
        std::string s = coin(rng) == 0 ? "-" : "";
        int n = length(rng), point = std::uniform_int_distribution<int>(0, n)(rng);
        for (int k = 0; k < n; ++k) {
            if (k == point) s += '.';
            s += char('0' + digit(rng));
        }
        if (coin(rng) != 0) {
            s.push_back(coin(rng) == 0 ? 'E' : 'e');
            s.append(std::to_string(exponent(rng)));
        }
        texts.push_back(s);
    }
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) std::fprintf(f, "%s%s", texts[i].c_str(), i % 3 ? "\r\n" : " \t");
    std::rewind(f);
    SampleReader reader;
    attach_reader(reader, f);
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        double t = 0, x = 0;
        ASSERT_EQ(read_sample(reader, t, x), sample_complete) << texts[i];
        double want_t = std::strtod(texts[i].c_str(), nullptr), want_x = std::strtod(texts[i + 1].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&t, &want_t, sizeof t), 0) << texts[i] << " read as " << t;
        EXPECT_EQ(std::memcmp(&x, &want_x, sizeof x), 0) << texts[i + 1] << " read as " << x;
    }
    close_reader(reader);
}

}  // namespace
