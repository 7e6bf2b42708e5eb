#include "results/campaign_summary.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "results/failure_record.h"
#include "results/table_text.h"
#include "platform/whole_file.h"
#include "results/output_file.h"
#include "results/run_json.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
namespace key = run_json_key;

// Anything by that name, so that one that is not a regular file is skipped
// with a word rather than in silence.
bool holds_run_json(const fs::path& folder)
{
    std::error_code ignored;
    return fs::exists(fs::status(folder / run_json_name, ignored));
}

bool holds_failure_record(const fs::path& folder)
{
    std::error_code ignored;
    return fs::is_regular_file(folder / failure_record_name, ignored);
}

// The folders directly in dir, by name, hidden ones (temporaries, a
// user's dot files) left out.
std::vector<fs::path> subfolders(const fs::path& dir)
{
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        std::error_code ignored;
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && entry.is_directory(ignored)) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A JSON number as the table writes it; "" for null or anything else.
std::string number_field(const json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) return shortest_text(value.get<double>());
    return {};
}

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string joined(const json& warnings)
{
    std::string text;
    if (!warnings.is_array()) return text;
    for (const json& warning : warnings)
        if (warning.is_string()) text += (text.empty() ? "" : "; ") + warning.get<std::string>();
    return text;
}

// The names of the checks raised, or "ok".
std::string quality_field(const json& quality)
{
    if (!quality.is_object()) return {};
    const std::string raised = joined(quality.value(key::raised, json::array()));
    return raised.empty() ? "ok" : raised;
}

SummaryRow row_from_document(const json& d)
{
    const json& record = d.at(key::record);
    const json& settings = d.at(key::settings);
    const json& results = d.at(key::results);
    SummaryRow row;
    row.record = table_text(record.at(key::path).get<std::string>());
    row.channel = record.at(key::channel).is_string() ? record.at(key::channel).get<std::string>() : "";
    row.status = "ok";
    row.message = joined(d.value(key::warnings, json::array()));
    for (const json* value : {&record.at(key::samples), &record.at(key::sample_rate_hz), &record.at(key::duration_s),
                              &settings.at(key::frequencies), &results.at(key::peak_pos_g), &results.at(key::peak_pos_fn_hz),
                              &results.at(key::peak_neg_g), &results.at(key::peak_neg_fn_hz)})
        row.numbers.push_back(number_field(*value));
    // Written by versions before requirements, or a run without one.
    const json requirement = d.value(key::requirement, json());
    if (requirement.is_object()) {
        row.requirement = requirement.value(key::file, "");
        row.worst_low_margin_db = number_field(requirement.value(key::worst_low_margin_db, json()));
        row.worst_high_margin_db = number_field(requirement.value(key::worst_high_margin_db, json()));
        row.verdict = requirement.value(key::verdict, "");
        row.checked_from_hz = number_field(requirement.value(key::checked_from_hz, json()));
        row.checked_to_hz = number_field(requirement.value(key::checked_to_hz, json()));
    }
    row.unit = record.value(key::unit, "");
    row.quality = quality_field(d.value(key::quality, json()));
    const json half_sine = d.value(key::half_sine, json());
    if (half_sine.is_object()) {
        row.half_sine_g = number_field(half_sine.value(key::amplitude_g, json()));
        row.half_sine_ms = number_field(half_sine.value(key::duration_ms, json()));
        row.half_sine_overtest = number_field(half_sine.value(key::max_overtest, json()));
    }
    const json coverage = d.value(key::coverage, json());
    if (coverage.is_object()) {
        row.worst_damage_ratio = number_field(coverage.value(key::worst_damage_ratio, json()));
        row.worst_ers_ratio = number_field(coverage.value(key::worst_ers_ratio, json()));
        row.coverage = coverage.value(key::verdict, "");
    }
    return row;
}

}  // namespace

std::string summary_path(const std::string& dir)
{
    return (fs::path(dir) / summary_name).string();
}

std::vector<std::string> result_folders(const std::string& dir)
{
    std::vector<std::string> folders;
    for (const fs::path& folder : subfolders(dir)) {
        bool held = holds_run_json(folder) || holds_failure_record(folder);
        for (const fs::path& channel : subfolders(folder)) held = held || holds_run_json(channel);
        if (held) folders.push_back(folder.string());
    }
    return folders;
}

SummaryRow row_from_run_json(const std::string& text, const std::string& path)
{
    try {
        return row_from_document(json::parse(text));
    } catch (const json::exception& error) {
        SummaryRow row = failed_row(absolute_path_text(fs::path(path).parent_path().string()), {});
        row.message = path + ": not a run.json of this program (" + error.what() + ")";
        return row;
    }
}

namespace {

// A folder's run.json, read and parsed where it can be.
struct RunDocument {
    fs::path place;
    std::string text;
    WholeFileRead how = WholeFileRead::failed;
    json document;  // discarded (not an object) when it does not parse
    fs::file_time_type written{};
};

RunDocument run_document(const fs::path& place)
{
    RunDocument run;
    run.place = place;
    const fs::path path = place / run_json_name;
    run.how = read_regular_file(path.string(), run.text);
    if (run.how == WholeFileRead::read) run.document = json::parse(run.text, nullptr, false);
    std::error_code ignored;
    run.written = fs::last_write_time(path, ignored);
    return run;
}

// What the channels of one run of a record share: a later run of the same
// record with the same command differs in start time or record bytes, or
// else gives the same channels.
std::string run_identity(const json& document)
{
    if (!document.is_object()) return {};
    const json record = document.value(key::record, json());
    return document.value(key::started_utc, json()).dump() + document.value(key::command_line, json()).dump() +
           (record.is_object() ? record.value(key::sha256, json()).dump() : std::string());
}

// The run.json files of a record's latest run: a folder of a channel that
// an earlier run had and the latest has not (or the record's own run.json
// beside its channels', or theirs beside its own) is not current. The
// latest is the run whose run.json was written last; files that cannot be
// read or parsed stay, to be shown failed.
std::vector<RunDocument> current_runs(std::vector<RunDocument> runs)
{
    const RunDocument* latest = nullptr;
    for (const RunDocument& run : runs)
        if (run.document.is_object() && (!latest || run.written > latest->written)) latest = &run;
    if (!latest) return runs;
    const std::string identity = run_identity(latest->document);
    std::vector<RunDocument> current;
    for (RunDocument& run : runs)
        if (!run.document.is_object() || run_identity(run.document) == identity) current.push_back(std::move(run));
    return current;
}

// The row of a failure record, as the run that failed gave it.
SummaryRow row_from_failure_record(const fs::path& folder)
{
    const fs::path path = folder / failure_record_name;
    std::string text;
    if (!read_whole_file(path.string(), text))
        return failed_row(absolute_path_text(folder.string()), path.string() + ": cannot be read");
    const std::optional<FailureRecord> failure = parse_failure_record(text);
    if (!failure)
        return failed_row(absolute_path_text(folder.string()), path.string() + ": not a failure record of this program");
    SummaryRow row = failed_row(failure->record, failure->message);
    row.channel = failure->channel;
    return row;
}

// The latest run's document among a record's, if any parses.
const json* latest_document(const std::vector<RunDocument>& runs)
{
    const RunDocument* latest = nullptr;
    for (const RunDocument& run : runs)
        if (run.document.is_object() && (!latest || run.written > latest->written)) latest = &run;
    return latest ? &latest->document : nullptr;
}

// A channel's failure is current when the latest run of its record, by
// the same command, failed it: written by that run, after it started.
bool failure_of_run(const FailureRecord& failure, const json& run)
{
    const json command = run.value(key::command_line, json());
    const json started = run.value(key::started_utc, json());
    return command.is_array() && command == json(failure.command_line) && started.is_string() &&
           failure.failed_utc >= started.get<std::string>();
}

// The channels of the record's latest run that failed alone, among the
// others' rows in the order of their folders' names.
void append_channel_failures(const std::string& folder, const std::vector<RunDocument>& current,
                             std::vector<SummaryRow>& rows)
{
    const json* latest = latest_document(current);
    if (!latest) return;
    for (const fs::path& channel : subfolders(folder)) {
        if (!holds_failure_record(channel)) continue;
        std::string text;
        if (!read_whole_file((channel / failure_record_name).string(), text)) continue;
        const std::optional<FailureRecord> failure = parse_failure_record(text);
        if (!failure || !failure_of_run(*failure, *latest)) continue;
        SummaryRow row = failed_row(failure->record, failure->message);
        row.channel = failure->channel;
        const auto after = std::find_if(rows.begin(), rows.end(), [&](const SummaryRow& other) {
            return !other.channel.empty() && other.channel > row.channel;
        });
        rows.insert(after, std::move(row));
    }
}

}  // namespace

std::vector<SummaryRow> rows_of_record_folder(const std::string& folder, std::vector<std::string>* skipped)
{
    // The latest run failed: whatever results an earlier one left are not current.
    if (holds_failure_record(folder)) return {row_from_failure_record(folder)};
    std::vector<RunDocument> runs;
    if (holds_run_json(folder)) runs.push_back(run_document(folder));
    for (const fs::path& channel : subfolders(folder))
        if (holds_run_json(channel)) runs.push_back(run_document(channel));
    const std::vector<RunDocument> current = current_runs(std::move(runs));
    std::vector<SummaryRow> rows;
    for (const RunDocument& run : current) {
        const fs::path path = run.place / run_json_name;
        if (run.how == WholeFileRead::not_regular) {
            if (skipped) skipped->push_back(path.string());
        } else if (run.how == WholeFileRead::read) {
            rows.push_back(row_from_run_json(run.text, path.string()));
            rows.back().folder = run.place.string();
        } else {
            rows.push_back(failed_row(absolute_path_text(run.place.string()), path.string() + ": cannot be read"));
        }
    }
    append_channel_failures(folder, current, rows);
    return rows;
}

SummaryRow failed_row(const std::string& record, const std::string& message)
{
    SummaryRow row;
    row.record = record;
    row.status = "failed";
    row.message = message;
    row.numbers.assign(8, std::string());
    return row;
}

std::string summary_text(const std::vector<SummaryRow>& rows)
{
    const bool coverage = std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.coverage.empty(); });
    const bool half_sine =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.half_sine_g.empty(); });
    std::string text = std::string(summary_header) + (coverage ? std::string(",") + summary_coverage_columns : "") +
                       (half_sine ? std::string(",") + summary_half_sine_columns : "") + "\n";
    for (const SummaryRow& row : rows) {
        text += csv_field(table_text(row.record));
        for (const std::string& field : {row.channel, row.status, row.message})
            text += ',' + csv_field(table_text(field));
        for (const std::string& number : row.numbers) text += ',' + number;
        for (const std::string& field : {row.requirement, row.worst_low_margin_db, row.worst_high_margin_db, row.verdict})
            text += ',' + csv_field(table_text(field));
        for (const std::string& number : {row.checked_from_hz, row.checked_to_hz}) text += ',' + number;
        text += ',' + csv_field(table_text(row.unit));
        text += ',' + csv_field(table_text(row.quality));
        if (coverage) text += ',' + row.worst_damage_ratio + ',' + row.worst_ers_ratio + ',' + csv_field(row.coverage);
        if (half_sine) text += ',' + row.half_sine_g + ',' + row.half_sine_ms + ',' + row.half_sine_overtest;
        text += '\n';
    }
    return text;
}

}  // namespace tarvelin
