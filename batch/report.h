#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/record_outcome.h"
#include "platform/shown_name.h"
#include "run/quality_checks.h"
#include "run/record_grid.h"
#include "run/record_choices.h"

namespace tarvelin {

// A requirement's verdict as a summary line ends: "requirement pass
// (margins -1.25 to +3.40 dB)", or for a requirement the grid did not
// cover "requirement incomplete (checked 10-2560 Hz of 10-10000 Hz)".
std::string verdict_text(const RequirementVerdict& verdict);

// The line on standard output for each channel of a record that succeeded:
// "<record>: <folder>: <N> frequencies, peak <G> G at <Hz> Hz", then the
// rate note when the rate was stated or read from time stamps as printed
// ("51200 samples/s as stated"), the verdict when there is a requirement,
// then "; warning: <text>" for each warning of the record's run and each of
// the channel's own (its quality checks raised).
std::string summary_line(const std::string& record, const ChannelResult& channel,
                         const std::vector<std::string>& warnings, const std::string& rate_note = {});

// A warning of a record's run, for standard error (whether or not its
// summary line carries it too): "tarvelin-batch: <record>: warning: <text>".
std::string warning_line(const std::string& record, const std::string& warning);

// Why a record failed, for "tarvelin-batch: <record>: <reason>"; with
// resampling on, no advice to resample.
std::string failure_reason(const PhaseOutcome& outcome, bool resampling = false);

// The whole failure line after "tarvelin-batch: ", in the form compilers
// use when the failure has a line: "<record>:<line>: <reason>", with the
// channel that failed when the record has several.
std::string failure_text(const std::string& record, const RecordOutcome& outcome);

// The progress line's text: records done of all, and how far the running
// records are through their samples.
std::string progress_text(std::size_t done, std::size_t all, std::uint64_t samples_done,
                          std::uint64_t samples_total);

}  // namespace tarvelin
