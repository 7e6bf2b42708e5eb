// The fatigue damage counter beside the engine's own passes: the z it
// steps is the bank's to the bit, and its spectrum agrees with a slow model
// (exact response, slow rainflow counter) up to 0.4 of the sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/fatigue_damage.h"
#include "engine/filter_coefficients.h"
#include "engine/response_passes.h"
#include "../common/exact_relative_response.h"
#include "../common/slow_rainflow.h"

using namespace tarvelin;

namespace {

struct CountedRun {
    std::unique_ptr<OscillatorBank> bank = std::make_unique<OscillatorBank>();
    std::unique_ptr<FatigueDamageCounter> counter;
    FatigueDamageSpectrum fds;
};

// The passes a record's run makes, its samples handed over in uneven
// blocks so that the input before each block's first sample is carried.
CountedRun run_counted(const std::vector<double>& a, const std::vector<double>& fns, double rate, double k,
                       double b, double c, int threads)
{
    CountedRun run;
    OscillatorBank& bank = *run.bank;
    reset_bank(bank);
    RunSettings settings;
    settings.damp = 0.05;
    settings.dt = 1 / rate;
    settings.sr = rate;
    settings.b = b;
    settings.spectra.fds = true;
    for (std::size_t m = 0; m < fns.size(); ++m) bank.fn[m] = fns[m];
    bank.channel_count = static_cast<int>(fns.size());
    compute_filter_coefficients(bank, settings);
    run.counter = std::make_unique<FatigueDamageCounter>(bank, k, b);
    PassOptions options;
    options.threads = threads;
    options.samples_read = [&](const double* xs, int count) { run.counter->take_samples(xs, count); };
    std::size_t next = 0;
    const ReadBlock read = [&](SampleBlock& block, int most) {
        const int count = static_cast<int>(std::min<std::size_t>({a.size() - next, 777, static_cast<std::size_t>(most)}));
        for (int i = 0; i < count; ++i) {
            block.xs[i] = a[next + i];
            block.ts[i] = static_cast<double>(next + i) / rate;
        }
        next += static_cast<std::size_t>(count);
        block.count = count;
    };
    EXPECT_TRUE(primary_pass(read, bank, settings, options));
    residual_pass(bank, settings, options);
    run.counter->ring_down(bank, settings);
    run.fds = run.counter->spectrum(c);
    return run;
}

std::vector<double> noisy_record(std::size_t samples, double rate)
{
    std::mt19937_64 random(99);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<double> a(samples);
    for (std::size_t n = 0; n < samples; ++n)
        a[n] = std::sin(2 * M_PI * 40 * static_cast<double>(n) / rate) + noise(random);
    return a;
}

}  // namespace

TEST(FatigueDamageCounter, StepsTheBanksRelativeDisplacementBitForBit)
{
    std::vector<double> fns;
    for (double f = 2; f < 400; f *= 1.09) fns.push_back(f);
    const std::vector<double> a = noisy_record(5000, 1000);
    for (int threads : {1, 3}) {
        const CountedRun run = run_counted(a, fns, 1000, 1, 4, 1, threads);
        for (int m = 0; m < run.bank->channel_count; ++m) {
            SCOPED_TRACE(testing::Message() << "fn = " << fns[static_cast<std::size_t>(m)] << ", " << threads
                                            << " threads");
            EXPECT_EQ(run.counter->z(m), run.bank->rel_z[m]);
            EXPECT_EQ(run.counter->highest_z(m), run.bank->reldisp_pos[m]);
            EXPECT_EQ(run.counter->lowest_z(m), run.bank->reldisp_neg[m]);
        }
    }
}

TEST(FatigueDamageCounter, SpectrumAgreesWithTheSlowModelUpToFourTenthsOfTheRate)
{
    const double rate = 1000, k = 300, b = 6.4, c = 5;
    const std::vector<double> fns = {3, 17, 130, 250, 333, 400};
    const std::vector<double> a = noisy_record(4000, rate);
    const CountedRun run = run_counted(a, fns, rate, k, b, c, 1);
    for (std::size_t m = 0; m < fns.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "fn = " << fns[m]);
        const std::vector<double> z =
            exact_relative_response(a, 1 / rate, fns[m], 0.05, ring_down_steps(fns[m], fns[0], 1 / rate));
        std::vector<double> stress;
        for (double each : z) stress.push_back(k * each);
        const std::vector<RainflowCycle> cycles = slow_rainflow(stress);
        const double damage = slow_damage_sum(cycles, b) / c;
        double count = 0;
        for (const RainflowCycle& cycle : cycles) count += cycle.count;
        EXPECT_NEAR(run.fds.damage[m], damage, 1e-12 * damage);
        EXPECT_EQ(run.fds.cycles[m], count);
    }
}
