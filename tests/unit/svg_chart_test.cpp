// The log-log chart's thinning: what it keeps and what it may leave out.
#include "results/svg_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarvelin {
namespace {

double distance_to_line(const Pixel& p, const Pixel& a, const Pixel& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

TEST(ThinnedPoints, EveryPointLeftOutIsWithinTheToleranceOfTheLineKept)
{
    // A resonance on a rising line, 2000 points over 900 pixels.
    std::vector<Pixel> curve;
    for (int i = 0; i < 2000; ++i) {
        const double x = 0.45 * i;
        curve.push_back({x, 400 - 0.2 * x - 150 * std::exp(-std::pow((x - 500) / 30, 2)) + 3 * std::sin(x / 7)});
    }
    const std::vector<std::size_t> kept = thinned_points(curve, 0.5);
    EXPECT_LT(kept.size(), curve.size() / 4);
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    for (std::size_t k = 0; k + 1 < kept.size(); ++k)
        for (std::size_t i = kept[k] + 1; i < kept[k + 1]; ++i)
            ASSERT_LE(distance_to_line(curve[i], curve[kept[k]], curve[kept[k + 1]]), 0.5) << "point " << i;
}

TEST(ThinnedPoints, KeepsTheEndsAndThePeaksWhateverTheTolerance)
{
    // A peak and a trough far smaller than the tolerance still stay, so
    // the highest value drawn is the highest value.
    const std::vector<Pixel> flat = {{0, 10}, {1, 10}, {2, 9.9}, {3, 10}, {4, 10.05}, {5, 10}, {6, 10}};
    EXPECT_EQ(thinned_points(flat, 1.0), (std::vector<std::size_t>{0, 2, 4, 6}));
    const std::vector<Pixel> straight = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(thinned_points(straight, 0.1), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(thinned_points({{0, 0}}, 0.1), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(thinned_points({}, 0.1).empty());
}

TEST(SvgChart, BreaksACurveWhereALogAxisCannotShowItsValue)
{
    LogLogChart chart{"t", "x", "y", {{"c", "#000", "", 1.0, {{10, 1}, {20, 2}, {30, 0}, {40, -1}, {50, 5}, {60, 6}}}}};
    const std::string svg = svg_chart(chart);
    std::size_t polylines = 0;
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1))
        ++polylines;
    EXPECT_EQ(polylines, 2u);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace tarvelin
