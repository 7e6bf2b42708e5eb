#pragma once
#include <cstdint>
#include <string>

#include "batch/record_run.h"

namespace tarvelin {

// The line on standard output for a record that succeeded:
// "<record>: <folder>: <N> frequencies, peak <G> G at <Hz> Hz".
std::string summary_line(const std::string& record, const std::string& folder, const RecordOutcome& outcome);

// Why a record failed, for "tarvelin-batch: <record>: <reason>".
std::string failure_reason(const RunOutcome& outcome);

// The progress line's text: records done of all, and how far the running
// records are through their samples.
std::string progress_text(std::size_t done, std::size_t all, std::uint64_t samples_done,
                          std::uint64_t samples_total);

}  // namespace tarvelin
