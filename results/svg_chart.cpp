#include "results/svg_chart.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "results/html_text.h"

namespace tarvelin {

namespace {

constexpr double margin_left = 66.0;
// Room for half of the last decade's label, "100000" centred on the
// frame's edge.
constexpr double margin_right = 30.0;
constexpr double margin_top = 34.0;
constexpr double margin_bottom = 50.0;
constexpr double legend_row = 17.0;
constexpr double legend_swatch = 26.0;
constexpr double font_size = 12.0;
// Within half a pixel a dropped point cannot be told from the line drawn
// past it, whose stroke is wider than that; it halves a page of many
// records.
constexpr double thinning_tolerance = 0.5;

const char* const font_family = "Helvetica, Arial, sans-serif";
// Light enough that the grid and every curve show through.
const char* const shade_fill = "#f1e3c4";

// An axis spans whole decades: 10^low .. 10^high.
struct Decades {
    int low = 0;
    int high = 1;
};

struct Axis {
    Decades decades;
    double from = 0.0;  // pixel of 10^low
    double to = 0.0;    // pixel of 10^high

    double pixel(double value) const
    {
        const double share = (std::log10(value) - decades.low) / (decades.high - decades.low);
        return from + share * (to - from);
    }
};

bool drawable(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// The smallest span of whole decades holding every value; a top decade
// bound to the values' largest and at most max_decades deep.
Decades decades_of(const std::vector<double>& values, bool limit_depth)
{
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (double v : values)
        if (drawable(v)) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    if (highest == 0.0) return {};
    // A hair of slack, so that a value of exactly 100 ends its axis at 100.
    Decades d{static_cast<int>(std::floor(std::log10(lowest) + 1e-9)),
              static_cast<int>(std::ceil(std::log10(highest) - 1e-9))};
    if (limit_depth) d.low = std::max(d.low, d.high - max_decades);
    if (d.high <= d.low) d.high = d.low + 1;
    return d;
}

// A pixel to a tenth, without a trailing ".0": the page's size is mostly
// these.
std::string number(double value, const char* format = "%.1f")
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    std::string shown = text;
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.resize(shown.size() - 2);
    return shown == "-0" ? "0" : shown;
}

// Decades from 0.0001 to 100000 are written out, as an engineer reads
// them; an axis that reaches beyond writes every label as a power of ten.
bool written_out(const Decades& d)
{
    return d.low >= -4 && d.high <= 5;
}

std::string decade_label(int k, bool plain)
{
    if (plain && k >= 0) return std::string("1").append(static_cast<std::size_t>(k), '0');
    if (plain) return std::string("0.").append(static_cast<std::size_t>(-k - 1), '0').append("1");
    const std::string exponent = k < 0 ? "\u2212" + std::to_string(-k) : std::to_string(k);
    return "10<tspan dy=\"-0.45em\" font-size=\"0.75em\">" + exponent + "</tspan>";
}

double per_decade(const Axis& axis)
{
    return std::abs(axis.to - axis.from) / (axis.decades.high - axis.decades.low);
}

// Every step-th decade is labelled, so that labels never crowd: at least
// min_gap pixels from one to the next.
int label_step(const Axis& axis, double min_gap)
{
    int step = 1;
    while (step * per_decade(axis) < min_gap) ++step;
    return step;
}

// One path per kind of line keeps a chart of many decades small: a report
// holds hundreds of charts.
struct GridPaths {
    std::string major;
    std::string minor;
    std::string ticks;
};

void vertical(std::string& path, double x, double y1, double y2)
{
    path.append("M").append(number(x)).append(" ").append(number(y1)).append("v").append(number(y2 - y1));
}

void horizontal(std::string& path, double y, double x1, double x2)
{
    path.append("M").append(number(x1)).append(" ").append(number(y)).append("h").append(number(x2 - x1));
}

void path(std::string& svg, const std::string& d, const char* stroke)
{
    if (!d.empty()) svg += "<path d=\"" + d + "\" stroke=\"" + stroke + "\"/>";
}

// The grid lines and tick marks across the plotting area at each decade
// and, where a decade is wide enough, at its multiples 2 to 9.
void draw_grid(std::string& svg, const Axis& x, const Axis& y)
{
    GridPaths grid;
    const bool x_minor = per_decade(x) >= 50.0;
    const bool y_minor = per_decade(y) >= 50.0;
    for (int k = x.decades.low; k <= x.decades.high; ++k)
        for (int m = 1; m <= 9; ++m) {
            if ((m > 1 && !x_minor) || (k == x.decades.high && m > 1)) continue;
            const double px = x.pixel(m * std::pow(10.0, k));
            vertical(m == 1 ? grid.major : grid.minor, px, y.to, y.from);
            vertical(grid.ticks, px, y.from, y.from + (m == 1 ? 6 : 3));
        }
    for (int k = y.decades.low; k <= y.decades.high; ++k)
        for (int m = 1; m <= 9; ++m) {
            if ((m > 1 && !y_minor) || (k == y.decades.high && m > 1)) continue;
            const double py = y.pixel(m * std::pow(10.0, k));
            horizontal(m == 1 ? grid.major : grid.minor, py, x.from, x.to);
            horizontal(grid.ticks, py, x.from - (m == 1 ? 6 : 3), x.from);
        }
    svg += "<g class=\"grid\" fill=\"none\" stroke-width=\"1\" shape-rendering=\"crispEdges\">";
    path(svg, grid.minor, "#ececec");
    path(svg, grid.major, "#c8c8c8");
    path(svg, grid.ticks, "#333");
    svg += "<rect x=\"" + number(x.from) + "\" y=\"" + number(y.to) + "\" width=\"" + number(x.to - x.from) +
           "\" height=\"" + number(y.from - y.to) + "\" stroke=\"#333\"/></g>";
}

void draw_tick_labels(std::string& svg, const Axis& x, const Axis& y)
{
    svg += "<g class=\"tick-labels\" fill=\"#222\" text-anchor=\"middle\">";
    const int x_step = label_step(x, 56.0);
    for (int k = x.decades.low; k <= x.decades.high; ++k) {
        if ((k - x.decades.low) % x_step != 0) continue;
        svg += "<text class=\"x-tick\" x=\"" + number(x.pixel(std::pow(10.0, k))) + "\" y=\"" +
               number(y.from + 20) + "\">" + decade_label(k, written_out(x.decades)) + "</text>";
    }
    svg += "</g><g class=\"tick-labels\" fill=\"#222\" text-anchor=\"end\">";
    const int y_step = label_step(y, 22.0);
    for (int k = y.decades.low; k <= y.decades.high; ++k) {
        if ((k - y.decades.low) % y_step != 0) continue;
        svg += "<text class=\"y-tick\" x=\"" + number(x.from - 9) + "\" y=\"" +
               number(y.pixel(std::pow(10.0, k)) + 4) + "\">" + decade_label(k, written_out(y.decades)) + "</text>";
    }
    svg += "</g>";
}

// An axis's name, its "^b" raised: "fatigue sum (G^b)" shows G to the b.
std::string axis_name(const std::string& name)
{
    const std::size_t caret = name.find('^');
    if (caret == std::string::npos) return html_escaped(name);
    std::size_t end = caret + 1;
    while (end < name.size() && std::isalnum(static_cast<unsigned char>(name[end]))) ++end;
    return html_escaped(name.substr(0, caret)) + "<tspan baseline-shift=\"super\" font-size=\"0.75em\">" +
           html_escaped(name.substr(caret + 1, end - caret - 1)) + "</tspan>" + axis_name(name.substr(end));
}

void draw_axis_names(std::string& svg, const LogLogChart& chart, const Axis& x, const Axis& y)
{
    svg += "<text class=\"chart-title\" x=\"" + number(x.from) + "\" y=\"20\" font-size=\"14\" font-weight=\"600\">" +
           html_escaped(chart.title) + "</text>";
    svg += "<text class=\"x-label\" x=\"" + number((x.from + x.to) / 2) + "\" y=\"" + number(y.from + 40) +
           "\" text-anchor=\"middle\">" + axis_name(chart.x_label) + "</text>";
    const double mid = (y.from + y.to) / 2;
    svg += "<text class=\"y-label\" x=\"16\" y=\"" + number(mid) + "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " +
           number(mid) + ")\">" + axis_name(chart.y_label) + "</text>";
}

// Thins a run of pixels and writes it as one polyline.
void draw_run(std::string& svg, const ChartCurve& curve, const std::vector<Pixel>& run)
{
    if (run.empty()) return;
    svg += "<polyline data-curve=\"" + html_escaped(curve.name) + "\" points=\"";
    bool first = true;
    for (std::size_t i : thinned_points(run, thinning_tolerance)) {
        if (!first) svg += ' ';
        first = false;
        svg += number(run[i].x) + "," + number(run[i].y);
    }
    svg += "\"/>";
}

void draw_curve(std::string& svg, const ChartCurve& curve, const Axis& x, const Axis& y)
{
    svg += "<g fill=\"none\" stroke=\"" + curve.colour + "\" stroke-width=\"" + number(curve.width, "%g") +
           "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"" +
           (curve.dash.empty() ? std::string() : " stroke-dasharray=\"" + curve.dash + "\"") + ">";
    const double floor_value = std::pow(10.0, y.decades.low);
    std::vector<Pixel> run;
    for (const ChartPoint& p : curve.points) {
        if (drawable(p.x) && drawable(p.y) && p.y >= floor_value) {
            run.push_back({x.pixel(p.x), y.pixel(p.y)});
            continue;
        }
        draw_run(svg, curve, run);
        run.clear();
    }
    draw_run(svg, curve, run);
    svg += "</g>";
}

std::size_t characters(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// What the legend names: every curve, then each shaded range's name once.
struct LegendEntry {
    const ChartCurve* curve = nullptr;  // none for a shaded range
    std::string name;
};

std::vector<LegendEntry> legend_entries(const LogLogChart& chart)
{
    std::vector<LegendEntry> entries;
    for (const ChartCurve& curve : chart.curves) entries.push_back({&curve, curve.name});
    for (const ChartShade& shade : chart.shades)
        if (std::none_of(entries.begin(), entries.end(), [&](const LegendEntry& e) { return !e.curve && e.name == shade.name; }))
            entries.push_back({nullptr, shade.name});
    return entries;
}

struct LegendLayout {
    std::size_t columns = 1;
    double column_width = 0.0;
    std::size_t rows = 0;
};

// As many columns as the widest name lets the chart's width hold.
LegendLayout legend_layout(const std::vector<LegendEntry>& entries, double room)
{
    std::size_t widest = 0;
    for (const LegendEntry& entry : entries) widest = std::max(widest, characters(entry.name));
    LegendLayout layout;
    layout.column_width = legend_swatch + 8 + 0.55 * font_size * static_cast<double>(widest) + 18;
    layout.columns = std::clamp<std::size_t>(static_cast<std::size_t>(room / layout.column_width), 1,
                                             std::max<std::size_t>(entries.size(), 1));
    layout.rows = (entries.size() + layout.columns - 1) / layout.columns;
    return layout;
}

void draw_swatch(std::string& svg, const LegendEntry& entry, double cx, double cy)
{
    if (entry.curve == nullptr) {
        svg += "<rect x=\"" + number(cx) + "\" y=\"" + number(cy - 10) + "\" width=\"" + number(legend_swatch) +
               "\" height=\"11\" fill=\"" + shade_fill + "\"/>";
        return;
    }
    const ChartCurve& curve = *entry.curve;
    svg += "<line x1=\"" + number(cx) + "\" y1=\"" + number(cy - 4) + "\" x2=\"" + number(cx + legend_swatch) +
           "\" y2=\"" + number(cy - 4) + "\" stroke=\"" + curve.colour + "\" stroke-width=\"" +
           number(std::max(curve.width, 2.0), "%g") + "\"" +
           (curve.dash.empty() ? std::string() : " stroke-dasharray=\"" + curve.dash + "\"") + "/>";
}

void draw_legend(std::string& svg, const std::vector<LegendEntry>& entries, const LegendLayout& layout, double left,
                 double top)
{
    svg += "<g class=\"legend\">";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double cx = left + static_cast<double>(i % layout.columns) * layout.column_width;
        const double cy = top + static_cast<double>(i / layout.columns) * legend_row;
        draw_swatch(svg, entries[i], cx, cy);
        svg += "<text class=\"legend-name\" x=\"" + number(cx + legend_swatch + 6) + "\" y=\"" + number(cy) + "\">" +
               html_escaped(entries[i].name) + "</text>";
    }
    svg += "</g>";
}

// Each range clipped to the axis; one that misses it is not drawn.
void draw_shades(std::string& svg, const LogLogChart& chart, const Axis& x, const Axis& y)
{
    const double low = std::pow(10.0, x.decades.low);
    const double high = std::pow(10.0, x.decades.high);
    for (const ChartShade& shade : chart.shades) {
        const double from = std::max(shade.from, low);
        const double to = std::min(shade.to, high);
        if (!(drawable(from) && drawable(to) && from < to)) continue;
        svg += "<rect class=\"shade\" data-from=\"" + number(shade.from, "%.17g") + "\" data-to=\"" +
               number(shade.to, "%.17g") + "\" x=\"" + number(x.pixel(from)) + "\" y=\"" + number(y.to) +
               "\" width=\"" + number(x.pixel(to) - x.pixel(from)) + "\" height=\"" + number(y.from - y.to) +
               "\" fill=\"" + shade_fill + "\"><title>" + html_escaped(shade.name) + "</title></rect>";
    }
}

std::vector<double> coordinates(const LogLogChart& chart, double ChartPoint::*coordinate)
{
    std::vector<double> values;
    for (const ChartCurve& curve : chart.curves)
        for (const ChartPoint& p : curve.points) values.push_back(p.*coordinate);
    return values;
}

double distance_to_segment(const Pixel& p, const Pixel& a, const Pixel& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x;
    const double ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Keeps, between two kept points, the one farthest from the segment
// joining them while it is farther than the tolerance (Ramer, Douglas and
// Peucker).
void keep_needed(const std::vector<Pixel>& pixels, std::size_t first, std::size_t last, double tolerance,
                 std::vector<char>& kept)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans = {{first, last}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double farthest = tolerance;
        std::size_t chosen = 0;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = distance_to_segment(pixels[i], pixels[a], pixels[b]);
            if (d > farthest) {
                farthest = d;
                chosen = i;
            }
        }
        if (chosen == 0) continue;
        kept[chosen] = 1;
        spans.push_back({a, chosen});
        spans.push_back({chosen, b});
    }
}

}  // namespace

std::vector<std::size_t> thinned_points(const std::vector<Pixel>& pixels, double tolerance)
{
    if (pixels.size() <= 2) {
        std::vector<std::size_t> all(pixels.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        return all;
    }
    std::vector<char> kept(pixels.size(), 0);
    kept.front() = kept.back() = 1;
    // The peaks are kept whatever the tolerance: the value a reader looks
    // for first is drawn exactly. Pixels grow downwards: the highest point
    // has the smallest y.
    const auto by_height = [](const Pixel& a, const Pixel& b) { return a.y < b.y; };
    kept[static_cast<std::size_t>(std::min_element(pixels.begin(), pixels.end(), by_height) - pixels.begin())] = 1;
    kept[static_cast<std::size_t>(std::max_element(pixels.begin(), pixels.end(), by_height) - pixels.begin())] = 1;
    std::size_t previous = 0;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        if (!kept[i]) continue;
        keep_needed(pixels, previous, i, tolerance, kept);
        previous = i;
    }
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i]) indices.push_back(i);
    return indices;
}

std::string svg_chart(const LogLogChart& chart)
{
    const double width = chart.width;
    Axis x{decades_of(coordinates(chart, &ChartPoint::x), false), margin_left, width - margin_right};
    const double plot_bottom = margin_top + chart.plot_height;
    Axis y{decades_of(coordinates(chart, &ChartPoint::y), true), plot_bottom, margin_top};
    const std::vector<LegendEntry> entries = legend_entries(chart);
    const LegendLayout legend = legend_layout(entries, x.to - x.from);
    const double legend_top = plot_bottom + margin_bottom + 12;
    const double height = legend_top + static_cast<double>(legend.rows) * legend_row;

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + number(width, "%g") +
                      " " + number(height, "%g") + "\" width=\"" + number(width, "%g") + "\" height=\"" +
                      number(height, "%g") + "\" font-family=\"" + font_family + "\" font-size=\"" +
                      number(font_size, "%g") + "\" role=\"img\" aria-label=\"" + html_escaped(chart.title) + "\">";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
    draw_shades(svg, chart, x, y);
    draw_grid(svg, x, y);
    draw_tick_labels(svg, x, y);
    draw_axis_names(svg, chart, x, y);
    svg += "<g class=\"curves\">";
    // The first curve named is drawn last, on top of the others.
    for (auto curve = chart.curves.rbegin(); curve != chart.curves.rend(); ++curve) draw_curve(svg, *curve, x, y);
    svg += "</g>";
    draw_legend(svg, entries, legend, x.from, legend_top);
    return svg + "</svg>";
}

}  // namespace tarvelin
