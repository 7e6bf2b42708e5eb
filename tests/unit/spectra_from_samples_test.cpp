// The entry point on samples in memory: every failure it can return, and
// spectra that do not depend on where the samples lie, on the thread count
// or on other calls running at once.
#include "run/spectra_from_samples.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace tarvelin;

// Every record here is sampled at 10 kHz, and the start_too_high case depends on it: its 2500 Hz
// start is a quarter of this rate.
constexpr double sample_rate = 10000;

// A decaying sine of amplitude 20. Over 1000 samples, which last 0.1 s at this rate, the envelope
// e^(-30 t) falls to e^(-3), about 0.05.
std::vector<double> shock(int samples, double frequency = 300, double phase = 0)
{
    std::vector<double> x(static_cast<std::size_t>(samples));
    for (int k = 0; k < samples; ++k) {
        const double t = k / sample_rate;
        x[static_cast<std::size_t>(k)] = std::exp(-t * 30) * std::sin(2 * M_PI * frequency * t + phase) * 20;
    }
    return x;
}

// A call's inputs, for a case to spoil one of them.
struct Call {
    // Two channels of unequal length and frequency, so a failure's channel_index shows which one a
    // case spoiled.
    std::vector<std::vector<double>> samples{shock(1000), shock(800, 700)};
    std::vector<SampleChannel> channels;
    double rate = sample_rate;
    SpectraRequest request;

    PhaseOutcome run(SampleSpectra& spectra)
    {
        // Views are made only when a case left none, and only after spoil has run, so they point
        // into the samples as changed. A case that fills channels itself keeps its own counts and
        // strides.
        if (channels.empty())
            for (const auto& s : samples) channels.push_back({s.data(), s.size(), 1});
        return spectra_from_samples(channels, rate, request, spectra);
    }
};

struct Failing {
    const char* name;
    std::function<void(Call&)> spoil;
    RunFailure failure;
    int channel_index = -1;
    std::uint64_t sample_index = 0;
    int line = 0;
};

// gtest prints the case by its name rather than as the struct's raw bytes.
void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

class SpectraFromSamplesFails : public ::testing::TestWithParam<Failing> {};

TEST_P(SpectraFromSamplesFails, SaysWhatIsWrongAndGivesNothing)
{
    const Failing& c = GetParam();
    Call call;
    c.spoil(call);
    SampleSpectra spectra;
    spectra.fn = {1.0};  // whatever was there goes
    // Every case checks all four outcome fields, so a case that leaves one at its default asserts
    // that it stays there.
    const PhaseOutcome outcome = call.run(spectra);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.channel_index, c.channel_index);
    EXPECT_EQ(outcome.sample_index, c.sample_index);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_TRUE(spectra.fn.empty());
    EXPECT_TRUE(spectra.channels.empty());
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Requests, SpectraFromSamplesFails,
    ::testing::Values(
        Failing{"damping_one", [](Call& c) { c.request.damp = 1; }, RunFailure::damping_not_below_one},
        Failing{"damping_nan", [](Call& c) { c.request.damp = nan; }, RunFailure::damping_not_below_one},
        Failing{"damping_negative", [](Call& c) { c.request.damp = -0.01; }, RunFailure::damping_negative},
        Failing{"q_half", [](Call& c) { c.request.q = 0.5; }, RunFailure::damping_not_below_one},
        Failing{"q_negative", [](Call& c) { c.request.q = -3; }, RunFailure::damping_negative},
        Failing{"b_infinite", [](Call& c) { c.request.b = inf; }, RunFailure::fatigue_exponent_not_finite},
        Failing{"fds_k_zero", [](Call& c) { c.request.fds_k = 0; }, RunFailure::fatigue_constant_not_positive},
        Failing{"fds_k_infinite", [](Call& c) { c.request.fds_k = inf; }, RunFailure::fatigue_constant_not_positive},
        Failing{"fds_c_negative", [](Call& c) { c.request.fds_c = -1; }, RunFailure::fatigue_constant_not_positive},
        Failing{"fds_c_nan", [](Call& c) { c.request.fds_c = nan; }, RunFailure::fatigue_constant_not_positive},
        Failing{"octave_zero", [](Call& c) { c.request.octave_fraction = 0; }, RunFailure::octave_fraction_out_of_range},
        Failing{"octave_49", [](Call& c) { c.request.octave_fraction = 49; }, RunFailure::octave_fraction_out_of_range},
        Failing{"bandwidth_zero",
                [](Call& c) {
                    // With constant-bandwidth spacing, a bandwidth of zero or infinity is expected
                    // to fail as not positive.
                    c.request.spacing = Spacing::constant_bandwidth;
                    c.request.bandwidth = 0;
                },
                RunFailure::bandwidth_not_positive},
        Failing{"bandwidth_infinite",
                [](Call& c) {
                    c.request.spacing = Spacing::constant_bandwidth;
                    c.request.bandwidth = inf;
                },
                RunFailure::bandwidth_not_positive},
        Failing{"stop_below_start", [](Call& c) { c.request.stop = 9; }, RunFailure::stop_below_start},
        Failing{"list_not_ascending", [](Call& c) { c.request.frequencies = {10, 20, 20, 30}; },
                RunFailure::frequencies_not_ascending, -1, 0, 3},
        Failing{"list_too_long", [](Call& c) { c.request.frequencies.assign(max_channels + 1, 1.0); },
                RunFailure::too_many_frequencies},
        Failing{"rate_zero", [](Call& c) { c.rate = 0; }, RunFailure::sample_rate_not_positive},
        Failing{"rate_negative", [](Call& c) { c.rate = -100; }, RunFailure::sample_rate_not_positive},
        Failing{"rate_nan", [](Call& c) { c.rate = nan; }, RunFailure::sample_rate_not_positive},
        Failing{"rate_infinite", [](Call& c) { c.rate = inf; }, RunFailure::sample_rate_not_positive},
        Failing{"no_channels", [](Call& c) { c.samples.clear(); }, RunFailure::no_channels},
        Failing{"empty_channel", [](Call& c) { c.samples[1].clear(); }, RunFailure::count_error, 1},
        Failing{"one_sample", [](Call& c) { c.samples[0].resize(1); }, RunFailure::count_error, 0},
        Failing{"too_many_samples",
                [](Call& c) {
                    // The views are built here so one can claim 2^32 samples, 4294967296, far more
                    // than the 800 it holds. Stride 0 keeps every index on its first sample, so no
                    // index can leave the buffer.
                    for (const auto& s : c.samples) c.channels.push_back({s.data(), s.size(), 1});
                    c.channels[1].count = std::size_t{1} << 32;
                    c.channels[1].stride = 0;
                },
                RunFailure::count_error, 1},
        Failing{"nan_sample", [](Call& c) { c.samples[1][417] = nan; }, RunFailure::sample_not_finite, 1, 417},
        Failing{"infinite_sample", [](Call& c) { c.samples[0][0] = -inf; }, RunFailure::sample_not_finite, 0, 0},
        Failing{"start_too_high", [](Call& c) { c.request.start = 2500; }, RunFailure::start_too_high, 0},
        Failing{"start_zero", [](Call& c) { c.request.start = 0; }, RunFailure::start_not_positive, 0},
        Failing{"start_too_low_for_ring_down", [](Call& c) { c.request.start = 1e-9; },
                RunFailure::start_too_low_for_residual, 0},
        Failing{"listed_beyond_quarter_rate", [](Call& c) { c.request.frequencies = {100, 2600}; },
                RunFailure::start_too_high, 0, 0, 2},
        Failing{"listed_negative", [](Call& c) { c.request.frequencies = {-5, 100}; },
                RunFailure::start_not_positive, 0, 0, 1},
        Failing{"response_overflows", [](Call& c) { c.samples[1].assign(800, 1.7e308); },
                RunFailure::spectrum_overflow, 1},
        // The response is finite; its stress to the power b is not.
        Failing{"damage_overflows",
                [](Call& c) {
                    // Fatigue is switched on so that damage is computed at all. Both channels
                    // share the constant, and the failure is expected at channel 0.
                    c.request.spectra.fds = true;
                    c.request.fds_k = 1e200;
                },
                RunFailure::spectrum_overflow, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares bit patterns, so results must match exactly: -0 differs from 0, and a NaN equals a NaN
// with the same bits, where == would say the reverse of both.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
    return true;
}

void expect_same_spectra(const SampleSpectra& a, const SampleSpectra& b)
{
    // ASSERT returns from this helper only, and stops it before channels of unequal count are
    // indexed. The fields below use EXPECT so that every difference is reported.
    ASSERT_TRUE(same_bits(a.fn, b.fn));
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t k = 0; k < a.channels.size(); ++k) {
        const ChannelSpectra& x = a.channels[k];
        const ChannelSpectra& y = b.channels[k];
        EXPECT_TRUE(same_bits(x.abs, y.abs)) << k;
        EXPECT_TRUE(same_bits(x.fatigue, y.fatigue)) << k;
        // Each kind's positive and negative peaks are compared together with their times.
        for (Spectrum s : all_spectra) {
            EXPECT_TRUE(same_bits(x.of(s).pos, y.of(s).pos)) << k << spectrum_name(s);
            EXPECT_TRUE(same_bits(x.of(s).neg, y.of(s).neg)) << k << spectrum_name(s);
            EXPECT_TRUE(same_bits(x.of(s).t_pos, y.of(s).t_pos)) << k << spectrum_name(s);
            EXPECT_TRUE(same_bits(x.of(s).t_neg, y.of(s).t_neg)) << k << spectrum_name(s);
        }
        EXPECT_TRUE(same_bits(x.fds, y.fds)) << k;
        EXPECT_TRUE(same_bits(x.fds_cycles, y.fds_cycles)) << k;
        EXPECT_TRUE(same_bits(x.ers.pos, y.ers.pos)) << k;
        EXPECT_TRUE(same_bits(x.ers.neg, y.ers.neg)) << k;
        EXPECT_TRUE(same_bits(x.ers.t_pos, y.ers.t_pos)) << k;
        EXPECT_TRUE(same_bits(x.ers.t_neg, y.ers.t_neg)) << k;
        EXPECT_EQ(x.timing.samples, y.timing.samples);
        EXPECT_EQ(x.timing.dt, y.timing.dt);
        EXPECT_EQ(x.timing.t_end, y.timing.t_end);
    }
}

// Asks for every kind in all_spectra, plus the fds and ers results, which are flags of their own.
SpectraRequest every_spectrum()
{
    SpectraRequest request;
    for (Spectrum s : all_spectra) request.spectra.add(s);
    request.spectra.fds = true;
    request.spectra.ers = true;
    return request;
}

// Three channels interleaved, as the rows of a row-major array hold them.
struct Interleaved {
    // Sample k of channel c sits at rows[3 k + c], 4500 values in all.
    std::vector<double> rows;
    std::vector<std::vector<double>> columns{shock(1500), shock(1500, 950, 1), shock(1500, 77, 2)};
    Interleaved()
    {
        for (std::size_t k = 0; k < 1500; ++k)
            for (const auto& c : columns) rows.push_back(c[k]);
    }
};

TEST(SpectraFromSamples, StridedChannelsGiveTheSpectraOfTheirCopies)
{
    const Interleaved data;
    const SpectraRequest request = every_spectrum();
    std::vector<SampleChannel> strided, copies, backwards;
    std::vector<std::vector<double>> reversed;
    for (std::size_t c = 0; c < 3; ++c) {
        // Starting at c and stepping by 3 picks channel c out of the rows.
        strided.push_back({data.rows.data() + c, 1500, 3});
        copies.push_back({data.columns[c].data(), 1500, 1});
        reversed.emplace_back(data.columns[c].rbegin(), data.columns[c].rend());
    }
    // A negative stride walks a reversed copy forwards.
    for (std::size_t c = 0; c < 3; ++c) backwards.push_back({reversed[c].data() + 1499, 1500, -1});
    SampleSpectra from_rows, from_copies, from_backwards;
    // All three calls must succeed before their spectra are compared.
    ASSERT_FALSE(failed(spectra_from_samples(strided, sample_rate, request, from_rows)));
    ASSERT_FALSE(failed(spectra_from_samples(copies, sample_rate, request, from_copies)));
    ASSERT_FALSE(failed(spectra_from_samples(backwards, sample_rate, request, from_backwards)));
    expect_same_spectra(from_rows, from_copies);
    expect_same_spectra(from_backwards, from_copies);
    // The channels are not one another's.
    EXPECT_FALSE(same_bits(from_rows.channels[0].abs, from_rows.channels[1].abs));
    EXPECT_FALSE(same_bits(from_rows.channels[0].fds, from_rows.channels[1].fds));
    // fds holds one value for each natural frequency.
    EXPECT_EQ(from_rows.channels[0].fds.size(), from_rows.fn.size());
}

TEST(SpectraFromSamples, ThreadCountAndConcurrentCallsChangeNoBit)
{
    const Interleaved data;
    std::vector<SampleChannel> channels;
    for (const auto& c : data.columns) channels.push_back({c.data(), c.size(), 1});
    SpectraRequest request = every_spectrum();
    request.octave_fraction = 24;
    SampleSpectra alone;
    // The reference, made by one call alone before the concurrent calls start.
    ASSERT_FALSE(failed(spectra_from_samples(channels, sample_rate, request, alone)));
    std::vector<SampleSpectra> results(4);
    std::vector<std::thread> callers;
    // Four calls run at once, with 1 to 4 threads. Each copies the request and writes only its own
    // result, while all of them read the same channel views and samples.
    for (int k = 0; k < 4; ++k)
        callers.emplace_back([&, k] {
            SpectraRequest mine = request;
            mine.threads = k + 1;
            // The outcome is not checked here: a failed call leaves an empty result, which the
            // comparison below rejects.
            spectra_from_samples(channels, sample_rate, mine, results[static_cast<std::size_t>(k)]);
        });
    // Every caller is joined before any result is read.
    for (std::thread& t : callers) t.join();
    for (const SampleSpectra& r : results) expect_same_spectra(r, alone);
}

TEST(SpectraFromSamples, TimesSamplesFromZeroAtTheRateAndKeepsOnlyWhatWasAsked)
{
    // Zero everywhere except one unit sample at index 1000 of 2001.
    std::vector<double> impulse(2001, 0.0);
    impulse[1000] = 1;
    SpectraRequest request;
    request.frequencies = {100, 200};
    request.spectra.add(Spectrum::reldisp);
    SampleSpectra spectra;
    ASSERT_FALSE(failed(spectra_from_samples({{impulse.data(), impulse.size(), 1}}, sample_rate, request, spectra)));
    ASSERT_EQ(spectra.channels.size(), 1u);
    const ChannelSpectra& c = spectra.channels[0];
    EXPECT_EQ(spectra.fn, request.frequencies);
    // Times count from 0 at sample 0: dt is 1 / 10000 = 0.0001 s, and the last of 2001 samples is
    // at 2000 / 10000 = 0.2 s.
    EXPECT_EQ(c.timing.samples, 2001u);
    EXPECT_EQ(c.timing.dt, 1 / sample_rate);
    EXPECT_EQ(c.timing.t_end, 2000 / sample_rate);
    // The response first moves at the impulse, sample 1000, at 1000 / rate.
    EXPECT_GE(c.of(Spectrum::acceleration).t_pos[0], 1000 / sample_rate);
    EXPECT_EQ(c.of(Spectrum::reldisp).pos.size(), 2u);
    // Kinds not asked for stay empty, as do fds and ers.
    EXPECT_TRUE(c.of(Spectrum::pvss).pos.empty());
    EXPECT_TRUE(c.of(Spectrum::relvel).pos.empty());
    EXPECT_TRUE(c.fds.empty());
    EXPECT_TRUE(c.ers.pos.empty());
    // fatigue is filled without being asked for, with a positive value at the first frequency.
    EXPECT_GT(c.fatigue[0], 0.0);
}

}  // namespace
