/*
 * Builds the upper envelope of several spectra. all_frequencies merges every spectrum's positive,
 * finite frequencies into one sorted list without duplicates. upper_envelope then walks that list
 * once, asking one SpectrumCursor per spectrum for its value at each frequency and keeping the
 * largest. Cursors only move forward, so they must be asked in ascending order.
 */
#include "results/spectrum_envelope.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvelin {

namespace {

// Only a point with positive, finite coordinates can be drawn or interpolated on log-log axes; a
// zero, negative, NaN or infinite coordinate counts as a break.
bool on_log_axes(const ChartPoint& p)
{
    return std::isfinite(p.x) && p.x > 0.0 && std::isfinite(p.y) && p.y > 0.0;
}

// Walks one spectrum along ascending frequencies: where it stands is kept
// between calls, so the whole envelope is one pass over each spectrum.
class SpectrumCursor {
public:
    explicit SpectrumCursor(const std::vector<ChartPoint>& points) : points_(points) {}

    std::optional<double> value_at(double x)
    {
        while (next_ < points_.size() && points_[next_].x < x) ++next_;
        if (next_ == points_.size()) return std::nullopt;
        const ChartPoint& after = points_[next_];
        if (after.x == x) return on_log_axes(after) ? std::optional<double>(after.y) : std::nullopt;
        if (next_ == 0) return std::nullopt;
        const ChartPoint& before = points_[next_ - 1];
        if (!on_log_axes(before) || !on_log_axes(after)) return std::nullopt;
        // Interpolation is linear in log x and log y: for x = 20 between (10, 1) and (40, 4),
        // share is 0.5 and the value is 2.
        const double share = std::log(x / before.x) / std::log(after.x / before.x);
        return std::exp(std::log(before.y) + share * std::log(after.y / before.y));
    }

private:
    const std::vector<ChartPoint>& points_;
    std::size_t next_ = 0;
};

std::vector<double> all_frequencies(const std::vector<const std::vector<ChartPoint>*>& spectra)
{
    std::vector<double> xs;
    for (const std::vector<ChartPoint>* spectrum : spectra)
        for (const ChartPoint& p : *spectrum)
            if (std::isfinite(p.x) && p.x > 0.0) xs.push_back(p.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return xs;
}

}  // namespace

std::vector<ChartPoint> upper_envelope(const std::vector<const std::vector<ChartPoint>*>& spectra)
{
    std::vector<SpectrumCursor> cursors;
    for (const std::vector<ChartPoint>* spectrum : spectra) cursors.emplace_back(*spectrum);
    std::vector<ChartPoint> envelope;
    for (double x : all_frequencies(spectra)) {
        std::optional<double> highest;
        for (SpectrumCursor& cursor : cursors)
            if (const std::optional<double> y = cursor.value_at(x); y && (!highest || *y > *highest)) highest = y;
        // Where every spectrum breaks, so does the envelope.
        envelope.push_back({x, highest ? *highest : NAN});
    }
    return envelope;
}

}  // namespace tarvelin
