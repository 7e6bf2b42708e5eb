#include "batch/campaign_summary_step.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "batch/report.h"
#include "results/campaign_report.h"
#include "results/campaign_summary.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

std::string folder_key(const std::string& folder)
{
    return fs::path(folder).lexically_normal().string();
}

void append(std::vector<SummaryRow>& rows, std::vector<SummaryRow> more)
{
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// error: the errno of writing the file at path, 0 when it was written.
bool written_or_told(int error, const std::string& path)
{
    if (error == 0) return true;
    std::fprintf(stderr, "tarvelin-batch: cannot write %s: %s\n", shown_name(path, Quotes::when_escaped).c_str(),
                 std::strerror(error));
    std::fflush(stderr);
    return false;
}

// made_folders: whether this run made record folders, so that DIR must be
// there.
bool write_campaign_summary(const BatchOptions& options, const std::vector<SummaryRow>& rows, bool made_folders)
{
    // A run whose records all failed before their folders were made still
    // leaves its summary; --summarize alone makes no folder.
    std::error_code ignored;
    if (made_folders) fs::create_directories(options.output_dir, ignored);
    return written_or_told(write_summary(options.output_dir, rows), summary_path(options.output_dir));
}

// With --report, after the summary: DIR/report.html drawn from the
// summary's rows and their folders' spectra.
bool write_campaign_report(const BatchOptions& options, const std::vector<SummaryRow>& rows)
{
    return written_or_told(write_report(options.output_dir, rows, options.title), report_path(options.output_dir));
}

}  // namespace

std::vector<SummaryRow> campaign_rows(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes)
{
    std::vector<SummaryRow> rows;
    std::vector<std::string> this_run;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        this_run.push_back(folder_key(options.folders[i]));
        // A record that failed now is shown failed, whatever results an
        // earlier run left in its folder.
        if (failed(outcomes[i]->run)) {
            rows.push_back(failed_row(absolute_path_text(options.records[i]), failure_text(options.records[i], *outcomes[i])));
            rows.back().channel = outcomes[i]->channel;
        } else
            append(rows, rows_of_record_folder(options.folders[i]));
    }
    for (const std::string& folder : result_folders(options.output_dir))
        if (std::find(this_run.begin(), this_run.end(), folder_key(folder)) == this_run.end())
            append(rows, rows_of_record_folder(folder));
    return rows;
}

bool write_campaign_results(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes)
{
    const std::vector<SummaryRow> rows = campaign_rows(options, outcomes);
    const bool summary_written = write_campaign_summary(options, rows, !outcomes.empty());
    return (!options.report || write_campaign_report(options, rows)) && summary_written;
}

}  // namespace tarvelin
