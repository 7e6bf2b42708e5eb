#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tarvelin {

// A shock requirement: levels (G) at breakpoint frequencies (Hz), joined by
// straight lines on log-log axes, defined from the first frequency to the
// last. The frequencies ascend and every level is above 0.
struct RequirementPoint {
    double freq_hz = 0.0;
    double level_g = 0.0;
};

struct Requirement {
    std::string file;  // as given
    std::vector<RequirementPoint> points;
};

// The band around the requirement a spectrum must stay within, in dB.
struct Tolerance {
    double low_db = -3.0;
    double high_db = 6.0;
};

// The requirement's level at fn, or none outside its range. At a breakpoint
// it is that breakpoint's level exactly.
std::optional<double> requirement_level(const Requirement& requirement, double fn);

}  // namespace tarvelin
