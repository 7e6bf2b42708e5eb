#pragma once
#include <string>
#include <vector>

namespace tarvelin {

// DIR/summary.csv: one row per record and channel of a campaign, read back
// from the run.json of each result folder, so that it can be rebuilt at any
// time from the folders alone (after a job array, say).
inline constexpr const char* summary_name = "summary.csv";
inline constexpr const char* summary_header =
    "record,channel,status,message,samples,sample_rate_hz,duration_s,frequencies,peak_pos_g,peak_pos_fn_hz,"
    "peak_neg_g,peak_neg_fn_hz,requirement,worst_low_margin_db,worst_high_margin_db,verdict,"
    "checked_from_hz,checked_to_hz,unit,quality";
// Added at the end when any row holds a random test's coverage.
inline constexpr const char* summary_coverage_columns = "worst_damage_ratio,worst_ers_ratio,coverage";
// Added after those when any row holds an equivalent half-sine.
inline constexpr const char* summary_half_sine_columns = "half_sine_g,half_sine_ms,half_sine_overtest";

// One row, every field as written: numbers in their shortest exact form,
// empty when unknown (a failed record); text that is not UTF-8 escaped as
// table_text does.
struct SummaryRow {
    std::string record;
    std::string channel;
    std::string status;  // "ok" or "failed"
    std::string message;
    std::vector<std::string> numbers;  // samples .. peak_neg_fn_hz, in the header's order
    // The requirement's file and the worst margins and verdict against it,
    // empty without one.
    std::string requirement;
    std::string worst_low_margin_db;
    std::string worst_high_margin_db;
    std::string verdict;
    // The part of the requirement's range the grid covered.
    std::string checked_from_hz;
    std::string checked_to_hz;
    // The unit the channel's values were read in (g, m/s2, ft/s2), empty
    // when its run.json does not say (a failure, or an earlier version).
    std::string unit;
    // The quality checks raised, by name ("zero_shift; clipping"), "ok"
    // when none was; empty when unknown (a failed record, a run.json of a
    // version without them).
    std::string quality;
    // With a random test (--test-psd): the worst damage and ERS ratios of
    // the record's to the test's, and "covered" or "not covered"; empty
    // without one.
    std::string worst_damage_ratio;
    std::string worst_ers_ratio;
    std::string coverage;
    // The equivalent half-sine's amplitude (G), duration (ms) and largest
    // over-test, empty without a fit.
    std::string half_sine_g;
    std::string half_sine_ms;
    std::string half_sine_overtest;
    // The folder whose run.json gave the row (its spectrum.csv beside it),
    // not a column: empty for a record that failed in this run.
    std::string folder;
};

std::string summary_path(const std::string& dir);

// The folders under dir whose run.json (or failed.json) a summary reads:
// each folder of dir that holds one and, for records of several channels,
// each folder of such a folder that holds a run.json. Hidden names are
// skipped; the order is by name.
std::vector<std::string> result_folders(const std::string& dir);

// The rows of one record's folder. When it holds a failure record (see
// results/failure_record.h), that failure alone: the record's latest run
// failed, and what earlier runs left is not current. Else its own run.json,
// if any, then its channels' folders' in name order, of those only the ones
// of the record's latest run (the run.json written last): a channel's
// folder left by an earlier run with other channels is not listed.
// A run.json that is not a regular file (a named pipe) is never opened:
// its path goes to skipped, when given.
std::vector<SummaryRow> rows_of_record_folder(const std::string& folder, std::vector<std::string>* skipped = nullptr);

// The row of a run.json's text. A file that is not a run.json this
// program wrote is a failed row naming the file, with the reason.
SummaryRow row_from_run_json(const std::string& text, const std::string& path);

// A record that failed in this run.
SummaryRow failed_row(const std::string& record, const std::string& message);

// The table's text: the header, then each row, fields quoted as CSV needs;
// the coverage columns only when a row has a coverage.
std::string summary_text(const std::vector<SummaryRow>& rows);

}  // namespace tarvelin
