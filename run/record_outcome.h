#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/requirement_check.h"
#include "results/run_json.h"
#include "run/record_phases.h"
#include "run/phase_outcome.h"

namespace tarvelin {

// How a random test covers a channel, for its summary line and the exit
// status.
struct CoverageSummary {
    bool covered = true;
    double worst_damage_ratio = 0.0;
    double worst_ers_ratio = 0.0;
};

// One channel's results.
struct ChannelResult {
    std::string folder;
    SpectrumPeak peak;
    std::optional<RequirementVerdict> verdict;  // with a requirement
    std::optional<CoverageSummary> coverage;    // with a random test
    std::vector<std::string> warnings;          // the channel's own: its quality checks raised
    std::optional<HalfSineDescription> half_sine;  // with --fit-half-sine
};

// A channel whose column held a field that is not a number: it alone
// failed, and the record's other channels ran.
struct ChannelFailure {
    std::string channel;  // its folder's name
    PhaseOutcome run;       // a fault in its column, or an offset it could not find
};

// How a record ended, for the summary or error lines.
struct RecordOutcome {
    PhaseOutcome run;
    std::string channel;                  // the channel that failed, when it is one of several
    bool resampling = false;              // --resample was given
    std::vector<ChannelResult> channels;  // on success, in the order read
    std::vector<ChannelFailure> failed_channels;  // on success, those that failed alone
    // On success, everything the run warned of: the gaps a resampling
    // bridged, the grid's warnings, a requirement the grid does not cover.
    std::vector<std::string> warnings;
    std::optional<UpsamplingDescription> upsampling;  // with --points-per-cycle
    // Where the rate came from (run.json's sample_rate_from), and, when it
    // was not from even steps, the rate so found, for the summary line.
    std::string rate_from = "time column";
    std::string rate_note;
};

// A channel that failed alone, as a record's outcome of its own.
inline RecordOutcome channel_failure_outcome(const ChannelFailure& channel)
{
    RecordOutcome outcome;
    outcome.run = channel.run;
    outcome.channel = channel.channel;
    return outcome;
}

}  // namespace tarvelin
