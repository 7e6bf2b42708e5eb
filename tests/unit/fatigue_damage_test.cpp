// The fatigue damage counter as a consumer of the engine's own passes: each
// channel's history runs from z after the first sample through the bank's
// turning points of z to its last z, and its spectrum agrees with a slow
// model (exact response, slow rainflow counter) up to 0.4 of the sample
// rate, whatever the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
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

// Records whose first and last points test the history's ends: a first
// sample that z turns back from at once (its first point a turning point),
// a quiet start (z flat at 0 before it first moves), one lone sample, a
// record too short to hold any turning point of its own, and silence.
struct RecordCase {
    std::string name;
    std::vector<double> a;
};

std::vector<RecordCase> record_cases(double rate)
{
    std::vector<double> turning_at_once = noisy_record(3000, rate);
    turning_at_once[0] = 5;
    turning_at_once[1] = -5;
    std::vector<double> quiet_start(700, 0.0);
    const std::vector<double> noise = noisy_record(2300, rate);
    quiet_start.insert(quiet_start.end(), noise.begin(), noise.end());
    std::vector<double> lone(900, 0.0);
    lone[450] = 3;
    return {{"noisy", noisy_record(4000, rate)},
            {"turning at once", turning_at_once},
            {"quiet start", quiet_start},
            {"lone sample", lone},
            {"three samples", {0.5, -1, 2}},
            {"silence", std::vector<double>(600, 0.0)}};
}

}  // namespace

TEST(FatigueDamageCounter, EndsEachHistoryAtTheBanksLastZ)
{
    std::vector<double> fns;
    for (double f = 2; f < 400; f *= 1.09) fns.push_back(f);
    const std::vector<double> a = noisy_record(5000, 1000);
    for (int threads : {1, 3}) {
        const CountedRun run = run_counted(a, fns, 1000, 1, 4, 1, threads);
        for (int m = 0; m < run.bank->channel_count; ++m) {
            SCOPED_TRACE(testing::Message() << "fn = " << fns[static_cast<std::size_t>(m)] << ", " << threads
                                            << " threads");
            // Under a team the ranges move between threads' banks: a block
            // done missed for any range would leave an earlier z.
            EXPECT_EQ(run.counter->z(m), run.bank->rel_z[m]);
        }
    }
}

TEST(FatigueDamageCounter, SpectrumAgreesWithTheSlowModelUpToFourTenthsOfTheRate)
{
    const double rate = 1000, k = 300, b = 6.4, c = 5;
    const std::vector<double> fns = {3, 17, 130, 250, 333, 400};
    for (const RecordCase& record : record_cases(rate)) {
        for (int threads : {1, 2, 4}) {
            const CountedRun run = run_counted(record.a, fns, rate, k, b, c, threads);
            for (std::size_t m = 0; m < fns.size(); ++m) {
                SCOPED_TRACE(testing::Message() << record.name << ", " << threads << " threads, fn = " << fns[m]);
                const std::vector<double> z = exact_relative_response(record.a, 1 / rate, fns[m], 0.05,
                                                                      ring_down_steps(fns[m], fns[0], 1 / rate));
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
    }
}
