#pragma once
#include <string>
#include <vector>

#include "results/campaign_summary.h"

namespace tarvelin {

// The folder every record of the campaign lies in, the deepest one they
// share ("" when they share none): its records are shown relative to it.
std::string common_folder(const std::vector<std::string>& paths);

// The campaign's table as the report shows it, from the summary's own
// text so that the page and summary.csv never disagree on what a row
// holds: a row per row of the summary, the record named relative to the
// campaign's common folder (its full path a tooltip), then its channel,
// status and verdict before the numbers, so that the verdict stays on the
// page however many columns follow; a column empty in every row is left
// out, the requirement's file is said once above the table when every row
// shares it, as is a quality ok in every row (its column then left out), and a row's message goes on a line of its own under the row,
// the width of the table.
std::string campaign_table_html(const std::vector<SummaryRow>& rows);

}  // namespace tarvelin
