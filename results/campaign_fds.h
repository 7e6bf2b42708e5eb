#pragma once
#include <string>
#include <vector>

namespace tarvelin {

// The damage of a life made of recorded events: each event's fatigue
// damage spectrum (its folder's spectrum.csv, written with --spectra=fds)
// times how many times it occurs, summed per natural frequency. Every
// event must have the same natural frequencies and the same K, C, b and
// damping (its run.json's settings), or the sum means nothing.
inline constexpr const char* campaign_fds_name = "campaign_fds.csv";

struct LifeEvent {
    std::string folder;  // relative to the campaign's folder, as listed
    double occurrences = 0.0;
};

// Returns "" with text set to the table (fn_hz, fds, fds_cycles: the sums
// of occurrences times each event's), or why the events cannot be summed.
std::string campaign_fds_text(const std::string& dir, const std::vector<LifeEvent>& events, std::string& text);

}  // namespace tarvelin
