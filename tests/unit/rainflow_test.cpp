// Rainflow counting against the standard's worked example and a slow
// counter that follows the standard's steps literally on a whole history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/rainflow.h"
#include "../common/slow_rainflow.h"

using namespace tarvelin;

namespace {

// Cycle by cycle in the order given, with exact equality on range, mean and count.
void expect_same_cycles(const std::vector<RainflowCycle>& got, const std::vector<RainflowCycle>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].range, expected[i].range) << "cycle " << i;
        EXPECT_EQ(got[i].mean, expected[i].mean) << "cycle " << i;
        EXPECT_EQ(got[i].count, expected[i].count) << "cycle " << i;
    }
}

// Total count per range, whatever the order counted.
std::vector<std::pair<double, double>> counts_by_range(const std::vector<RainflowCycle>& cycles)
{
    // Ranges are matched by exact equality and the pairs sorted, so two lists agree whatever order
    // their cycles came in.
    std::vector<std::pair<double, double>> by_range;
    for (const RainflowCycle& c : cycles) {
        auto it = std::find_if(by_range.begin(), by_range.end(), [&](const auto& p) { return p.first == c.range; });
        if (it == by_range.end())
            by_range.push_back({c.range, c.count});
        else
            it->second += c.count;
    }
    std::sort(by_range.begin(), by_range.end());
    return by_range;
}

TEST(Rainflow, StandardWorkedExample)
{
    const std::vector<double> history = {-2, 1, -3, 5, -1, 3, -4, 4, -2};
    // Half counts are cycles left in the residue; the counts add to 4, the cycles() figure checked
    // below.
    const std::vector<std::pair<double, double>> expected = {{3, 0.5}, {4, 1.5}, {6, 0.5}, {8, 1.0}, {9, 0.5}};
    EXPECT_EQ(counts_by_range(rainflow_cycles(history.data(), history.size())), expected);
    // Samples between the reversals, and repeated ones, change nothing.
    const std::vector<double> sampled = {-2, -1, 0, 1, 1, 0, -3, -3, 2, 5, -1, 0, 3, 3, 3, -4, 0, 4, -2};
    EXPECT_EQ(counts_by_range(rainflow_cycles(sampled.data(), sampled.size())), expected);
}

TEST(Rainflow, SmallHistoriesAgreeWithTheSlowCounter)
{
    // Edge cases: nothing, one sample, a flat line, a single rise or fall, plateaus, and values
    // near the limits of double, where a range reaches 2e300.
    const std::vector<std::vector<double>> histories = {
        {},
        {3},
        {2, 2, 2},
        {0, 5},
        {5, 0, 0, 0},
        {0, 1, 2, 3, 4},
        {0, 4, 1, 3, 2},        // converging: all left in the residue
        {2, 3, 1, 4, 0, 5},     // diverging: the start moves at each turn
        {0, 2, 1, 2, 0},        // equal ranges close a cycle (X >= Y)
        {1, -1, 1, -1, 1, -1},  // a steady swing
        {0, 3, 3, 1, 1, 3, 0},  // flat tops
        {-1, 10, 2, 8, 4, 6, 5, -9, 0},
        {1e-300, -1e-300, 1e300, -1e300},
    };
    for (const std::vector<double>& h : histories) {
        SCOPED_TRACE(::testing::PrintToString(h));
        expect_same_cycles(rainflow_cycles(h.data(), h.size()), slow_rainflow(h));
    }
}

TEST(Rainflow, RandomHistoriesAgreeWithTheSlowCounter)
{
    // A fixed seed keeps the 2000 histories the same at each run; lengths run from 0 to 39 and
    // values are whole numbers from -3 up to levels - 4.
    std::mt19937_64 random(31);
    for (int trial = 0; trial < 2000; ++trial) {
        // Few distinct levels, so that ties and plateaus are common.
        const int length = static_cast<int>(random() % 40);
        const int levels = 2 + static_cast<int>(random() % 8);
        std::vector<double> h(static_cast<std::size_t>(length));
        for (double& v : h) v = static_cast<double>(random() % static_cast<unsigned>(levels)) - 3;
        SCOPED_TRACE(::testing::PrintToString(h));
        expect_same_cycles(rainflow_cycles(h.data(), h.size()), slow_rainflow(h));
    }
}

TEST(Rainflow, DamageIsTheCountWeightedPowerOfHalfTheRange)
{
    const std::vector<double> history = {-2, 1, -3, 5, -1, 3, -4, 4, -2};
    for (double b : {0.0, 1.0, 4.0, 6.4}) {
        // For each exponent the streaming counter is fed one sample at a time and closed with
        // finish before it is read.
        RainflowCounter counter(b);
        for (double v : history) counter.add(v);
        counter.finish();
        double expected = 0;
        // Each range's total count times half the range to the power b; the tolerance is relative
        // to this sum.
        for (const auto& [range, count] : counts_by_range(rainflow_cycles(history.data(), history.size())))
            expected += count * std::pow(range / 2, b);
        EXPECT_NEAR(counter.damage_sum(), expected, 1e-12 * expected) << "b = " << b;
        // 4 = 0.5 + 1.5 + 0.5 + 1 + 0.5, the counts of the worked example, for every b.
        EXPECT_EQ(counter.cycles(), 4.0);
    }
    // b = 0 counts the cycles themselves.
    RainflowCounter counter(0.0);
    for (double v : history) counter.add(v);
    counter.finish();
    // With b = 0 each term is the count times 1, so the damage equals the cycle count exactly.
    EXPECT_EQ(counter.damage_sum(), counter.cycles());
}

TEST(Rainflow, ResidueStaysSmallOverALongHistory)
{
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    RainflowCounter counter(4.0);
    std::size_t most = 0;
    for (int k = 0; k < 1000000; ++k) {
        counter.add(normal(random));
        // held() after each add is what the streaming counter still carries; its largest value
        // over the million samples must stay under 64, and finish must empty it.
        most = std::max(most, counter.held());
    }
    EXPECT_LT(most, 64u);
    counter.finish();
    EXPECT_EQ(counter.held(), 0u);
}

}  // namespace
