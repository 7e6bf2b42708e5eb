#include "results/requirement.h"

#include <cmath>

namespace tarvelin {

std::optional<double> requirement_level(const Requirement& requirement, double fn)
{
    const std::vector<RequirementPoint>& p = requirement.points;
    if (p.empty() || !(fn >= p.front().freq_hz && fn <= p.back().freq_hz)) return std::nullopt;
    std::size_t i = 0;
    while (fn > p[i].freq_hz) ++i;
    if (fn == p[i].freq_hz) return p[i].level_g;
    // fn lies strictly between breakpoints i-1 and i: a straight line in
    // log level against log frequency.
    const RequirementPoint& a = p[i - 1];
    const RequirementPoint& b = p[i];
    const double slope = std::log(b.level_g / a.level_g) / std::log(b.freq_hz / a.freq_hz);
    return a.level_g * std::exp(slope * std::log(fn / a.freq_hz));
}

}  // namespace tarvelin
