#include "run/record_phases.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/same_file.h"
#include "engine/filter_coefficients.h"
#include "engine/frequency_grid.h"
#include "results/fatigue_file.h"
#include "results/spectrum_table.h"
#include "results/spectrum_files.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

// error: the errno that says why, 0 when there is none to give.
RunOutcome failure(RunFailure kind, const std::string& file = {}, int error = 0)
{
    RunOutcome outcome;
    outcome.failure = kind;
    outcome.file = file;
    if (error != 0) outcome.error = std::error_code(error, std::generic_category());
    return outcome;
}

RunOutcome file_failure(const RecordRun& run, const FileError& error)
{
    const std::string path = path_in(run.place, error.name);
    // A write the system lost without saying why is still lost.
    const int reason = error.error != 0 ? error.error : EIO;
    switch (error.kind) {
    case FileError::none:
        break;
    case FileError::is_input:
        return failure(RunFailure::output_is_input, path);
    case FileError::create_failed:
        return failure(RunFailure::cannot_create, path, reason);
    case FileError::write_failed:
        return failure(RunFailure::cannot_write, path, reason);
    }
    return {};
}

RunOutcome refuse_if_reaching(const std::string& output, const std::vector<std::string>& inputs)
{
    if (reaches_any(output, inputs)) return failure(RunFailure::output_is_input, output);
    return {};
}

std::FILE* open_input(const std::string& name, int& error)
{
    errno = 0;
    std::FILE* stream = open_time_history(name);
    error = errno;
    return stream;
}

// Done with the record itself: with a digest to take, the rest of the file
// after the data is read too, so it is the digest of the whole file.
RunOutcome finish_record_read(RecordRun& run)
{
    const bool whole = !run.digest_record || read_to_end(run.input);
    run.record_bytes = run.input.bytes_read;
    close_reader(run.input);
    if (!whole) return failure(RunFailure::read_error, {}, run.input.error);
    return {};
}

}  // namespace

RunOutcome open_record(RecordRun& run, const std::string& record, const std::string& folder)
{
    run.s.input_name = record;
    run.place.dir = folder;
    int error = 0;
    std::FILE* input = open_input(record, error);
    if (!input) return failure(RunFailure::cannot_open, {}, error);
    attach_reader(run.input, input);
    if (run.digest_record) run.input.digest = &run.record_digest;
    run.place.protected_files.push_back(identity_of_stream(input));
    return {};
}

RunOutcome refuse_results_reaching_record(const RecordRun& run)
{
    for (const char* name : spectrum_file_names) {
        RunOutcome refused = refuse_if_reaching(path_in(run.place, name), {run.s.input_name});
        if (failed(refused)) return refused;
    }
    return {};
}

RunOutcome make_result_folder(RecordRun& run)
{
    if (run.place.dir.empty()) return {};
    std::error_code ec;
    const bool made = fs::create_directories(run.place.dir, ec);
    run.made_folder = run.made_folder || made;
    if (!ec) {
        if (run.place.staged) remove_stale_temporaries(run.place);
        return {};
    }
    RunOutcome outcome = failure(RunFailure::cannot_make_folder, run.place.dir);
    outcome.error = ec;  // in the system's own terms, which on Windows are not errno's
    return outcome;
}

RunOutcome create_report(RecordRun& run)
{
    return file_failure(run, create_output_file(run.report, run.place, report_file_name));
}

RunOutcome create_resampled_copy(RecordRun& run, const std::string& name)
{
    run.s.resampling = Resampling::linear;
    run.s.resampled_name = name;
    run.resampled_path = path_in(run.place, name);
    std::vector<std::string> inputs = {run.s.input_name};
    for (const char* result : spectrum_file_names) inputs.push_back(path_in(run.place, result));
    RunOutcome refused = refuse_if_reaching(run.resampled_path, inputs);
    if (failed(refused)) return refused;
    FileError error = create_output_file(run.resampled, run.place, name);
    if (error.kind != FileError::none) return file_failure(run, error);
    run.place.protected_files.push_back(identity_of_stream(run.resampled.stream));
    return {};
}

RunOutcome resample_record(RecordRun& run, double rate, ResampleBuffers& buffers, ResampleReport& report)
{
    report = resample_time_history(run.input, run.resampled.stream, rate, buffers);
    const RunOutcome read = finish_record_read(run);
    if (report.too_many) {
        close_output_file(run.resampled);  // nothing was written to lose
        return failure(RunFailure::too_many_points);
    }
    FileError closed = close_output_file(run.resampled);
    if (closed.kind != FileError::none) return file_failure(run, closed);
    if (failed(read)) return read;

    int error = 0;
    std::FILE* resampled = open_input(run.resampled.path, error);
    if (!resampled) return failure(RunFailure::cannot_open, run.resampled_path, error);
    attach_reader(run.input, resampled);
    return {};
}

RunOutcome scan_record(RecordRun& run, RecordStore& store)
{
    ScanReport scan = scan_time_history(run.input, run.s, store);
    const RunOutcome read = run.resampled_path.empty() ? finish_record_read(run) : RunOutcome{};
    close_reader(run.input);
    RunOutcome outcome;
    switch (scan.result) {
    case ScanResult::ok:
        return read;
    case ScanResult::time_error:
        return failure(RunFailure::time_error);
    case ScanResult::step_error:
        outcome = failure(RunFailure::step_error);
        outcome.low = scan.dtmin;
        outcome.high = scan.dtmax;
        return outcome;
    case ScanResult::count_error:
        return failure(RunFailure::count_error);
    case ScanResult::read_error:
        return failure(RunFailure::read_error, run.resampled_path, scan.error);
    case ScanResult::storage_error:
        return failure(RunFailure::storage_error, {}, store.error);
    }
    return {};
}

RunOutcome check_damping(const RecordRun& run)
{
    if (!(run.s.damp < 1)) return failure(RunFailure::damping_not_below_one);
    if (run.s.damp < 0) return failure(RunFailure::damping_negative);
    return {};
}

RunOutcome open_fatigue(RecordRun& run)
{
    const std::string path = path_in(run.place, fatigue_file_name(run.s.damp, run.s.b));
    // The given record stays an input even after resampling.
    std::vector<std::string> inputs = {run.s.input_name};
    if (!run.resampled_path.empty()) inputs.push_back(run.resampled_path);
    RunOutcome refused = refuse_if_reaching(path, inputs);
    if (failed(refused)) return refused;
    return file_failure(run, open_fatigue_file(run.s, run.fatigue, run.place));
}

void start_report(RecordRun& run)
{
    write_report_header(run.report, run.s);
}

RunOutcome check_start(const RecordRun& run, double fn0)
{
    const StartCheck check = check_starting_frequency(fn0, run.s);
    RunOutcome outcome;
    switch (check.verdict) {
    case StartCheck::ok:
        break;
    case StartCheck::too_high:
        outcome = failure(RunFailure::start_too_high);
        outcome.high = check.limit;
        break;
    case StartCheck::not_positive:
        outcome = failure(RunFailure::start_not_positive);
        outcome.low = check.limit;
        break;
    case StartCheck::too_low_for_residual:
        outcome = failure(RunFailure::start_too_low_for_residual);
        outcome.low = check.limit;
        break;
    }
    return outcome;
}

bool prepare_bank(const RecordRun& run, OscillatorBank& bank, double fn0)
{
    reset_bank(bank);
    bank.fn[0] = fn0;
    const bool complete = build_frequency_grid(bank, run.s);
    compute_filter_coefficients(bank, run.s);
    return complete;
}

bool primary_pass_on_store(RecordStore& store, OscillatorBank& bank, RunSettings& settings,
                           const PassOptions& options)
{
    RecordCursor cursor;
    if (!rewind_store(store, cursor)) return false;
    const ReadBlock read = [&](SampleBlock& block, int most) {
        block.count = read_store_block(store, cursor, block.ts, block.xs, most);
    };
    return primary_pass(read, bank, settings, options);
}

RunOutcome step_primary(RecordRun& run, OscillatorBank& bank, RecordStore& store, const PassOptions& options)
{
    if (!primary_pass_on_store(store, bank, run.s, options))
        return failure(RunFailure::storage_error, {}, store.error);
    close_store(store);
    return {};
}

RunOutcome finish_spectrum(RecordRun& run, OscillatorBank& bank, const PassOptions& options)
{
    residual_pass(bank, run.s, options);
    return file_failure(run, write_result_files(run.s, bank, run.report, run.fatigue, run.place));
}

RunOutcome write_tables(RecordRun& run, const OscillatorBank& bank, const RunDescription& description)
{
    FileError error = write_spectrum_table(run.place, bank);
    if (error.kind == FileError::none) error = write_run_json(run.place, description, run.s, bank);
    return file_failure(run, error);
}

RunOutcome commit_results(RecordRun& run)
{
    return file_failure(run, commit_created_files(run.place));
}

void discard_run(RecordRun& run, RecordStore& store)
{
    close_reader(run.input);
    close_store(store);
    close_output_file(run.report);
    close_output_file(run.fatigue);
    close_output_file(run.resampled);
    remove_created_files(run.place);
    std::error_code ignored;
    if (run.made_folder) fs::remove(run.place.dir, ignored);
}

SpectrumPeak spectrum_peak(const OscillatorBank& bank)
{
    SpectrumPeak peak;
    peak.channel_count = bank.channel_count;
    for (int m = 0; m < bank.channel_count; ++m) {
        const double response = peak_absolute(bank, m);
        if (m == 0 || response > peak.peak) {
            peak.peak = response;
            peak.fn = bank.fn[m];
        }
    }
    return peak;
}

std::string resampled_file_name(const std::string& record)
{
    return fs::path(record).stem().string() + "_resampled.txt";
}

}  // namespace tarvelin
