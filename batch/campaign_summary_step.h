#pragma once
#include <vector>

#include "batch/options.h"
#include "batch/record_run.h"

namespace tarvelin {

// The batch's last step: DIR/summary.csv rebuilt from this run's records
// (their folders' run.json, or the failure of those that failed, in the
// order given) and then every other record folder under DIR that holds a
// run.json, earlier runs' and other jobs'. outcomes: this run's, one per
// record (none with --summarize alone). False, with the reason on
// standard error, when the summary could not be written.
bool write_campaign_summary(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes);

}  // namespace tarvelin
