// The fatigue damage counter beside the engine's own passes: the z it
// steps is the bank's to the bit, and its spectrum agrees with a slow model
// (exact response, slow rainflow counter) up to 0.4 of the sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/fatigue_damage.h"
#include "counted_run.h"
#include "../common/exact_relative_response.h"
#include "../common/slow_rainflow.h"

using namespace tarvelin;

namespace {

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
            // The last z of the ring-down: any step off the bank's would
            // have carried on to it.
            EXPECT_EQ(run.counter->z(m), run.bank->rel_z[m]);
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
