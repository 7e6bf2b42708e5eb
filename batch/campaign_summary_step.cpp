#include "batch/campaign_summary_step.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/interruption.h"
#include "batch/report.h"
#include "batch/test_pause.h"
#include "results/campaign_fds.h"
#include "results/campaign_report.h"
#include "results/campaign_summary.h"
#include "results/output_file.h"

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

// A signal caught while the campaign's files were made: the one being made
// is given up, the earlier one left whole, and the program ends as the
// signal asks. records: a batch's records ran (all of them had finished).
void end_if_interrupted(const std::string& kept, bool records)
{
    const int signal = interruption();
    if (signal == 0) return;
    std::fprintf(stderr, "tarvelin-batch: interrupted (%s): %s%s left as it was\n", signal_name(signal).c_str(),
                 records ? "every record had finished; " : "", shown_name(kept, Quotes::when_escaped).c_str());
    end_interrupted(signal);
}

// The file at path replaced whole with text, unless a signal comes first.
bool replace_unless_interrupted(const std::string& path, const std::string& text, const char* pause_point,
                                bool records)
{
    end_if_interrupted(path, records);
    StagedWholeFile staged;
    int error = stage_whole_file(path, text, staged);
    if (error == 0) {
        test_pause(pause_point);
        if (interruption() != 0) discard_whole_file(staged);
        end_if_interrupted(path, records);
        error = commit_whole_file(staged);
    }
    return written_or_told(error, path);
}

// made_folders: whether this run made record folders, so that DIR must be
// there.
bool write_campaign_summary(const BatchOptions& options, const std::vector<SummaryRow>& rows, bool made_folders)
{
    // A run whose records all failed before their folders were made still
    // leaves its summary; --summarize alone makes no folder.
    std::error_code ignored;
    if (made_folders) fs::create_directories(options.output_dir, ignored);
    return replace_unless_interrupted(summary_path(options.output_dir), summary_text(rows), "summary", made_folders);
}

// With --report, after the summary: DIR/report.html drawn from the
// summary's rows and their folders' spectra.
bool write_campaign_report(const BatchOptions& options, const std::vector<SummaryRow>& rows, bool records,
                           std::vector<std::string>& skipped)
{
    const std::string path = report_path(options.output_dir);
    end_if_interrupted(path, records);
    return replace_unless_interrupted(path, campaign_report_html(options.output_dir, rows, options.title, &skipped), "report",
                                      records);
}

// With --fds-life, after the summary: DIR/campaign_fds.csv, the listed
// events' fatigue damage spectra summed.
bool write_campaign_fds(const BatchOptions& options, bool records)
{
    std::string text;
    const std::string error = campaign_fds_text(options.output_dir, options.fds_life, text);
    if (!error.empty()) {
        std::fprintf(stderr, "tarvelin-batch: --fds-life: %s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    const std::string path = (fs::path(options.output_dir) / campaign_fds_name).string();
    return replace_unless_interrupted(path, text, "campaign-fds", records);
}

// Each file of a record folder that was not read for not being a regular
// file, named once.
void warn_of_skipped(std::vector<std::string> skipped)
{
    std::sort(skipped.begin(), skipped.end());
    skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
    for (const std::string& path : skipped)
        std::fprintf(stderr, "tarvelin-batch: warning: %s skipped: not a regular file\n",
                     shown_name(path, Quotes::when_escaped).c_str());
    std::fflush(stderr);
}

}  // namespace

std::vector<SummaryRow> campaign_rows(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes,
                                      std::vector<std::string>* skipped)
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
            append(rows, rows_of_record_folder(options.folders[i], skipped));
    }
    for (const std::string& folder : result_folders(options.output_dir))
        if (std::find(this_run.begin(), this_run.end(), folder_key(folder)) == this_run.end())
            append(rows, rows_of_record_folder(folder, skipped));
    return rows;
}

bool write_campaign_results(const BatchOptions& options, const std::vector<const RecordOutcome*>& outcomes)
{
    const bool records = !outcomes.empty();
    end_if_interrupted(summary_path(options.output_dir), records);
    std::vector<std::string> skipped;
    const std::vector<SummaryRow> rows = campaign_rows(options, outcomes, &skipped);
    const bool summary_written = write_campaign_summary(options, rows, records);
    const bool report_written = !options.report || write_campaign_report(options, rows, records, skipped);
    const bool fds_written = options.fds_life.empty() || write_campaign_fds(options, records);
    warn_of_skipped(skipped);
    return report_written && summary_written && fds_written;
}

}  // namespace tarvelin
