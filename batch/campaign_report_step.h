#pragma once
#include <vector>

#include "batch/options.h"
#include "results/campaign_summary.h"

namespace tarvelin {

// With --report, after the summary: DIR/report.html drawn from the
// summary's rows and their folders' spectra. False, with the reason on
// standard error, when it could not be written.
bool write_campaign_report(const BatchOptions& options, const std::vector<SummaryRow>& rows);

}  // namespace tarvelin
