#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tarvelin {

// A point of a curve, in the data's units.
struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
};

struct ChartCurve {
    std::string name;    // as the legend names it
    std::string colour;  // an SVG colour
    std::string dash;    // an SVG dash array; empty for a solid line
    double width = 1.5;
    std::vector<ChartPoint> points;
};

// A range of x shaded across the whole plotting area, under the curves.
struct ChartShade {
    std::string name;  // as the legend names it
    double from = 0.0;
    double to = 0.0;
};

// A chart on log-log axes whose ranges are whole decades around its curves.
struct LogLogChart {
    std::string title;
    std::string x_label;
    std::string y_label;
    std::vector<ChartCurve> curves;
    int width = 960;        // the whole drawing, in CSS pixels
    int plot_height = 440;  // the plotting area alone
    std::vector<ChartShade> shades{};
};

// The chart as an inline <svg> element: the plotting area with a grid on
// the decades (labelled) and their multiples, the axes' names, the curves
// (the first on top) over its shaded ranges (each of class "shade", with a
// data-from and data-to in the data's units) and a legend under the chart
// naming each curve, then each shaded range's name once. A point that a log axis
// cannot show (zero, negative, not finite, or more than max_decades below
// the highest) breaks its curve there. Each curve is drawn as polylines
// with a data-curve attribute holding its name, and each tick label has
// the class x-tick or y-tick, so that a program can read the drawing back.
std::string svg_chart(const LogLogChart& chart);

inline constexpr int max_decades = 16;

// A point of the drawing, in pixels.
struct Pixel {
    double x = 0.0;
    double y = 0.0;
};

// The indices of the points a polyline needs to stay within tolerance
// pixels of every point it leaves out: the ends, the highest and lowest
// points, and whichever others the shape needs, in order.
std::vector<std::size_t> thinned_points(const std::vector<Pixel>& pixels, double tolerance);

}  // namespace tarvelin
