// Rainflow counting the slow, obvious way, for checks of the streaming
// counter: the reversals of the whole history first, then the standard's
// steps followed literally, the starting point an index into the list.
#pragma once

#include <cmath>
#include <vector>

#include "engine/rainflow.h"

namespace tarvelin {

// The history's reversals: repeats dropped, then the first and last points
// and every point where the direction turns.
inline std::vector<double> reversals_of(const std::vector<double>& history)
{
    std::vector<double> distinct;
    for (double v : history)
        if (distinct.empty() || v != distinct.back()) distinct.push_back(v);
    std::vector<double> kept;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const bool end = i == 0 || i + 1 == distinct.size();
        if (end || (distinct[i] - distinct[i - 1]) * (distinct[i + 1] - distinct[i]) < 0) kept.push_back(distinct[i]);
    }
    return kept;
}

// The standard's steps: read the next reversal; with three or more points,
// compare the latest range X with the one before, Y; when X >= Y, Y is a
// half cycle if it holds the starting point S (which then moves to Y's
// second point) and a whole cycle otherwise (its points discarded), and
// compare again; at the end every range left is a half cycle.
inline std::vector<RainflowCycle> slow_rainflow(const std::vector<double>& history)
{
    std::vector<RainflowCycle> cycles;
    std::vector<double> points;
    std::size_t start = 0;  // S, as an index into points
    const auto record = [&](double a, double b, double n) { cycles.push_back({std::fabs(b - a), (a + b) / 2, n}); };
    for (double r : reversals_of(history)) {
        points.push_back(r);
        while (points.size() - start >= 3) {
            const std::size_t n = points.size();
            const double x = std::fabs(points[n - 1] - points[n - 2]);
            const double y = std::fabs(points[n - 2] - points[n - 3]);
            if (x < y) break;
            if (n - 3 == start) {
                record(points[n - 3], points[n - 2], 0.5);
                ++start;
            } else {
                record(points[n - 3], points[n - 2], 1.0);
                points.erase(points.begin() + static_cast<long>(n - 3), points.begin() + static_cast<long>(n - 1));
            }
        }
    }
    for (std::size_t k = start + 1; k < points.size(); ++k) record(points[k - 1], points[k], 0.5);
    return cycles;
}

// Sum of n (r / 2)^b over a list of cycles, in order.
inline double slow_damage_sum(const std::vector<RainflowCycle>& cycles, double b)
{
    double sum = 0;
    for (const RainflowCycle& c : cycles) sum += c.count * std::pow(c.range / 2, b);
    return sum;
}

}  // namespace tarvelin
