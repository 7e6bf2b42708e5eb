/*
 * Writes the campaign's HTML report from the summary rows; on failure it prints the report's path
 * and the system's reason to standard error and returns false.
 */
#include "batch/campaign_report_step.h"

#include <cstdio>
#include <cstring>

#include "batch/report.h"
#include "results/campaign_report.h"

namespace tarvelin {

bool write_campaign_report(const BatchOptions& options, const std::vector<SummaryRow>& rows)
{
    const int error = write_report(options.output_dir, rows);
    // write_report returns an errno code, with 0 meaning written.
    if (error == 0) return true;
    std::fprintf(stderr, "tarvelin-batch: cannot write %s: %s\n",
                 shown_name(report_path(options.output_dir), Quotes::when_escaped).c_str(), std::strerror(error));
    std::fflush(stderr);
    return false;
}

}  // namespace tarvelin
