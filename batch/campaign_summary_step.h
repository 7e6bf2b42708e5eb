#pragma once
#include <vector>

#include "batch/options.h"
#include "run/record_run.h"
#include "results/campaign_summary.h"

namespace tarvelin {

// The rows of the campaign's summary: this run's records (their folders'
// run.json, or the failure of those that failed, in the order given) and
// then every other record folder under DIR that holds a run.json, earlier
// runs' and other jobs'. outcomes: this run's, one per record (none with
// --summarize alone). A run.json that is not a regular file is skipped,
// its path added to skipped when given.
std::vector<SummaryRow> campaign_rows(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes,
                                      std::vector<std::string>* skipped = nullptr);

// The batch's last steps: DIR/summary.csv written from the rows, then,
// with --report, DIR/report.html, each whole under a temporary name and
// renamed into place; a file of a record folder that is not a regular file
// is skipped with a warning naming it. False, with the reason on standard
// error, when either could not be written. A signal caught before either
// is renamed ends the program (128 + its number) with that file and the
// ones after it left as they were.
bool write_campaign_results(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes);

}  // namespace tarvelin
