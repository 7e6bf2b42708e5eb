#pragma once
#include <optional>
#include <string>
#include <vector>

#include "results/campaign_summary.h"

namespace tarvelin {

// DIR/report.html: the campaign on one page for people, drawn from the
// same rows as the summary and each row's spectrum.csv and run.json. The
// page fetches nothing (its charts are inline SVG, its style is in it), so
// it opens offline and can be mailed or archived as one file.
inline constexpr const char* report_name = "report.html";

std::string report_path(const std::string& dir);

// The page: its title, the summary's table (verdicts and failures
// coloured), then for each channel name (every record's ax, every
// record's az; records of one channel together) a chart of their absolute
// SRS, their envelope, and the requirement and its band when the runs had
// one, then each record's input and settings, its positive and negative
// SRS (the range of the requirement its check did not reach shaded), its
// pseudo-velocity spectrum when computed and its fatigue spectrum. The
// title is the one given, else the runs' own (each once); none, the
// page's kind. Every text read from a file is escaped. Only regular files
// are read: the paths of any others (a named pipe called spectrum.csv) are
// added to skipped, when given, for the front end to warn of.
std::string campaign_report_html(const std::string& dir, const std::vector<SummaryRow>& rows,
                                 const std::optional<std::string>& title,
                                 std::vector<std::string>* skipped = nullptr);

}  // namespace tarvelin
