// The passes' consumers of turning points: what they are handed, in which
// order, and that it is the same whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "results/run_settings.h"
#include "engine/bank_workers.h"
#include "engine/filter_coefficients.h"
#include "engine/oscillator_bank.h"
#include "engine/response_passes.h"
#include "reversal_recorder.h"

using namespace tarvelin;

namespace {

constexpr int channels = 300;
constexpr int samples = 6000;
constexpr int read_at_most = 750;  // several blocks, so the threads' ranges move between them

double input(int k)
{
    return std::sin(k * 0.37) * 10.0 + std::sin(k * 0.011) * 3.0 + std::sin(k * k * 1e-4) * 2.0;
}

RunSettings settings_for(bool relative)
{
    RunSettings s;
    s.sr = 1000.0;
    s.dt = 1.0 / s.sr;
    s.damp = 0.05;
    s.b = 6.4;
    s.algorithm = Algorithm::smallwood;
    if (relative) s.spectra.add(Spectrum::reldisp);
    return s;
}

std::unique_ptr<OscillatorBank> bank_for(const RunSettings& s)
{
    auto bank = std::make_unique<OscillatorBank>();  // value-initialised: all zero
    bank->channel_count = channels;
    for (int m = 0; m < channels; ++m) bank->fn[m] = 2.0 + 160.0 * m / channels;
    compute_filter_coefficients(*bank, s);
    return bank;
}

// Each channel's series, stepped the plain way over both passes: the
// primary samples, then the ring-down (per step, channels ascending until
// the first whose ring-down is over), each channel's values continuing its
// series.
std::vector<ChannelSeries> plain_series(OscillatorBank& bank, RunSettings& s)
{
    std::vector<ChannelSeries> series(channels);
    auto record = [&](int m) {
        series[m].y.push_back(bank.y1[m]);
        series[m].z.push_back(bank.rel_z[m]);
    };
    for (int k = 0; k < samples; ++k)
        for (int m = 0; m < channels; ++m) {
            step_channel(bank, m, input(k), 1e-3 * k, s.b);
            record(m);
        }
    s.t_end = 1e-3 * (samples - 1);
    const int steps = residual_step_count(bank, s);
    for (int l = 1; l <= steps; ++l) {
        const double sl = l * s.dt;
        for (int m = 0; m < channels; ++m) {
            if (residual_periods / bank.fn[m] < sl) break;
            step_channel(bank, m, 0.0, s.t_end + sl, s.b);
            record(m);
        }
    }
    return series;
}

struct Seen {
    std::unique_ptr<OscillatorBank> bank;
    ReversalRecorder every{channels};
    ReversalRecorder crests_only{channels, kinds_of(ReversalKind::response_peak)};
};

// Both passes with the given threads and the two recorders as consumers.
std::unique_ptr<Seen> run_passes(const OscillatorBank& start, RunSettings s, int threads)
{
    auto seen = std::make_unique<Seen>();
    seen->bank = std::make_unique<OscillatorBank>(start);
    int next = 0;
    const ReadBlock read = [&](SampleBlock& block, int most) {
        block.count = std::min({most, read_at_most, samples - next});
        for (int i = 0; i < block.count; ++i, ++next) {
            block.ts[i] = 1e-3 * next;
            block.xs[i] = input(next);
        }
    };
    PassOptions options;
    options.threads = threads;
    options.consumers = {&seen->every, &seen->crests_only};
    EXPECT_TRUE(primary_pass(read, *seen->bank, s, options));
    residual_pass(*seen->bank, s, options);
    return seen;
}

// Every channel's turning points reach the consumers in sample order over
// both passes, the ring-down's numbered on from the primary samples, exactly
// as the plain step's series holds them; the crest sums are the plain
// step's; after the last block the bank each consumer is handed holds z's
// last point; and all of it bit for bit the same for 1 to 4 threads, with
// and without the relative state.
TEST(ReversalConsumers, EveryThreadCountHandsOnThePlainStepsTurningPoints)
{
    for (bool relative : {false, true}) {
        RunSettings s = settings_for(relative);
        const auto start = bank_for(s);
        ASSERT_EQ(start->relative, relative);
        auto plain = std::make_unique<OscillatorBank>(*start);
        RunSettings plain_settings = s;
        const std::vector<ChannelSeries> series = plain_series(*plain, plain_settings);
        const int blocks = (samples + read_at_most - 1) / read_at_most;

        for (int threads = 1; threads <= 4; ++threads) {
            const std::string what =
                std::to_string(threads) + " threads" + (relative ? ", relative state" : ", acceleration alone");
            const auto seen = run_passes(*start, s, threads);
            int z_turns = 0;
            for (int m = 0; m < channels; ++m) {
                const std::string where = what + ", channel " + std::to_string(m);
                const std::vector<SeenTurn> response = plain_response_turns(series[m].y, true);
                const std::vector<SeenTurn> z =
                    relative ? plain_displacement_turns(series[m].z) : std::vector<SeenTurn>{};
                std::vector<SeenTurn> crests;
                std::copy_if(response.begin(), response.end(), std::back_inserter(crests),
                             [](const SeenTurn& t) { return t.kind == ReversalKind::response_peak; });
                EXPECT_EQ(seen->every.response[m], response) << where;
                EXPECT_EQ(seen->every.displacement[m], z) << where;
                EXPECT_EQ(seen->crests_only.response[m], crests) << where;
                EXPECT_EQ(bits_of(seen->bank->fatigue_sum[m]), bits_of(plain->fatigue_sum[m])) << where;
                EXPECT_EQ(seen->every.last_z[m], bits_of(plain->rel_z[m])) << where;
                EXPECT_EQ(seen->every.blocks_done[m], blocks + 1) << where << ": each block, then the ring-down";
                z_turns += static_cast<int>(z.size());
                if (::testing::Test::HasFailure()) return;
            }
            if (relative) {
                EXPECT_GT(z_turns, 10 * channels) << "z turns, or the test shows nothing";
            }
        }
    }
}

// Each way of taking the magnitudes gives fabs's bits, and each way of
// adding a queue's crest powers to their channels' sums gives the
// lane-by-lane sums bit for bit: records of one to eight lanes, at
// channels that overlap so each sum takes several terms whose order shows
// in its last bits, with and without records of other kinds to skip.
TEST(CrestPowerAdding, EveryWayGivesThePlainBits)
{
    auto q = std::make_unique<ReversalQueue>();
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> channel(0, 60), lanes(1, 255), kind(0, 3);
    std::uniform_real_distribution<double> magnitude(-3.0, 3.0);
    for (bool crests_alone : {true, false}) {
        q->records = 0;
        q->values = 0;
        std::vector<double> power(ReversalQueue::room + 8, 0.0);
        int powers = 0;
        for (int r = 0; r < 500; ++r) {
            const auto k = crests_alone ? ReversalKind::response_peak : static_cast<ReversalKind>(kind(rng));
            const unsigned set = static_cast<unsigned>(lanes(rng));
            q->record[q->records++] = static_cast<std::uint64_t>(channel(rng)) << ReversalQueue::channel_shift |
                                      static_cast<std::uint64_t>(k) << ReversalQueue::kind_shift | set;
            q->values += __builtin_popcount(set);
            if (k == ReversalKind::response_peak)
                for (int i = 0; i < __builtin_popcount(set); ++i) power[powers++] = std::pow(10.0, magnitude(rng));
        }
        std::vector<double> start(80);
        for (double& sum : start) sum = std::pow(10.0, magnitude(rng));
        std::vector<double> want = start;
        add_powers_by(PowerAdding::lane_by_lane)(want.data(), *q, power.data(), crests_alone);
        ASSERT_NE(want, start);
        for (PowerAdding way : {PowerAdding::avx512, PowerAdding::avx2}) {
            if (!machine_runs(way)) continue;
            // Every count up to two vectors and more, so each tail shows.
            for (int n = 0; n <= 19; ++n) {
                std::vector<double> values(n), magnitudes(n + 1, 7.0);
                for (int i = 0; i < n; ++i) values[i] = (i % 3 == 0 ? -1.0 : 1.0) * std::pow(10.0, magnitude(rng));
                if (n > 2) values[2] = -0.0;
                magnitudes_by(way)(values.data(), n, magnitudes.data());
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(bits_of(magnitudes[i]), bits_of(std::fabs(values[i]))) << "way " << static_cast<int>(way);
                EXPECT_EQ(magnitudes[n], 7.0) << "way " << static_cast<int>(way) << ": nothing past the last";
            }
            std::vector<double> got = start;
            add_powers_by(way)(got.data(), *q, power.data(), crests_alone);
            for (int m = 0; m < 80; ++m)
                EXPECT_EQ(bits_of(got[m]), bits_of(want[m]))
                    << "way " << static_cast<int>(way) << (crests_alone ? ", crests alone" : ", mixed kinds")
                    << ", channel " << m;
        }
    }
}

}  // namespace
