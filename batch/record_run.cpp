#include "batch/record_run.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "common/run_settings.h"
#include "common/same_file.h"
#include "engine/filter_coefficients.h"
#include "engine/frequency_grid.h"
#include "engine/response_passes.h"
#include "input/sample_reader.h"
#include "input/scan_time_history.h"
#include "results/fatigue_file.h"
#include "results/output_file.h"
#include "results/spectrum_files.h"

namespace fs = std::filesystem;

namespace {

const char* const result_names[] = {"srs.out", "srs.txt", "srs2.txt"};

// error: the errno that says why, 0 when there is none to give.
RecordOutcome failure(RecordFailure kind, const std::string& file = {}, int error = 0)
{
    RecordOutcome outcome;
    outcome.failure = kind;
    outcome.file = file;
    if (error != 0) outcome.error = std::error_code(error, std::generic_category());
    return outcome;
}

bool failed(const RecordOutcome& outcome)
{
    return outcome.failure != RecordFailure::none;
}

std::FILE* open_input(const std::string& name, int& error)
{
    errno = 0;
    std::FILE* stream = open_time_history(name);
    error = errno;
    return stream;
}

// A file this run created, known by identity so that removing it can never
// take another file that has since come to bear its name.
struct CreatedFile {
    std::string path;
    FileIdentity identity;
};

// What one record holds between its steps.
struct Run {
    RunSettings s;
    OutputPlace place;
    SampleReader input;
    std::string resampled_path;  // empty unless resampling
    OutputFile report;
    OutputFile fatigue;
    OutputFile resampled;
    std::vector<CreatedFile> created;
    bool made_folder = false;
};

std::string in_folder(const Run& run, const std::string& name)
{
    return path_in(run.place, name);
}

RecordOutcome file_failure(const Run& run, const FileError& error)
{
    const std::string path = in_folder(run, error.name);
    // A write the system lost without saying why is still lost.
    const int reason = error.error != 0 ? error.error : EIO;
    switch (error.kind) {
    case FileError::none:
        break;
    case FileError::is_input:
        return failure(RecordFailure::output_is_record, path);
    case FileError::create_failed:
        return failure(RecordFailure::cannot_create, path, reason);
    case FileError::write_failed:
        return failure(RecordFailure::cannot_write, path, reason);
    }
    return {};
}

// Refuses, before anything is created, an output whose name reaches an
// input, as the dialogue does; creating the file checks again by identity.
RecordOutcome refuse_if_input(const std::string& output, std::initializer_list<std::string> inputs)
{
    if (reaches_any(output, inputs)) return failure(RecordFailure::output_is_record, output);
    return {};
}

RecordOutcome create_result(Run& run, OutputFile& file, const std::string& name)
{
    FileError error = create_output_file(file, run.place, name);
    if (error.kind != FileError::none) return file_failure(run, error);
    run.created.push_back({in_folder(run, name), identity_of_stream(file.stream)});
    return {};
}

RecordOutcome open_record_and_report(Run& run, const std::string& record, const std::string& folder)
{
    int error = 0;
    std::FILE* input = open_input(record, error);
    if (!input) return failure(RecordFailure::cannot_open, {}, error);
    attach_reader(run.input, input);
    run.place.protected_files.push_back(identity_of_stream(input));
    run.place.dir = folder;
    for (const char* name : result_names) {
        RecordOutcome refused = refuse_if_input(in_folder(run, name), {record});
        if (failed(refused)) return refused;
    }
    std::error_code ec;
    run.made_folder = fs::create_directories(folder, ec);
    if (ec) {
        RecordOutcome outcome = failure(RecordFailure::cannot_make_folder, folder);
        outcome.error = ec;  // in the system's own terms, which on Windows are not errno's
        return outcome;
    }
    return create_result(run, run.report, "srs.out");
}

// Resamples the record into the folder's <name>_resampled.txt, which then
// becomes the run's input, as the dialogue's resampling does.
RecordOutcome resample_record(Run& run, const RecordSettings& settings, RecordWork& work)
{
    const std::string name = resampled_file_name(run.s.input_name);
    run.resampled_path = in_folder(run, name);
    RecordOutcome refused = refuse_if_input(run.resampled_path, {run.s.input_name, in_folder(run, "srs.out"),
                                                                 in_folder(run, "srs.txt"),
                                                                 in_folder(run, "srs2.txt")});
    if (failed(refused)) return refused;
    RecordOutcome created = create_result(run, run.resampled, name);
    if (failed(created)) return created;
    run.place.protected_files.push_back(identity_of_stream(run.resampled.stream));

    // Uninitialised on purpose: only the pages a record fills cost memory.
    if (!work.buffers) work.buffers.reset(new ResampleBuffers);
    ResampleReport report = resample_time_history(run.input, run.resampled.stream, settings.resample_rate,
                                                  *work.buffers);
    close_reader(run.input);
    if (report.too_many) return failure(RecordFailure::too_many_points);
    FileError closed = close_output_file(run.resampled);
    if (closed.kind != FileError::none) return file_failure(run, closed);

    int error = 0;
    std::FILE* resampled = open_input(run.resampled_path, error);
    if (!resampled) return failure(RecordFailure::cannot_open, run.resampled_path, error);
    attach_reader(run.input, resampled);
    return {};
}

RecordOutcome scan_record(Run& run, RecordStore& store)
{
    ScanReport scan = scan_time_history(run.input, run.s, store);
    close_reader(run.input);
    RecordOutcome outcome;
    switch (scan.result) {
    case ScanResult::ok:
        return {};
    case ScanResult::time_error:
        return failure(RecordFailure::time_error);
    case ScanResult::step_error:
        outcome = failure(RecordFailure::step_error);
        outcome.low = scan.dtmin;
        outcome.high = scan.dtmax;
        return outcome;
    case ScanResult::count_error:
        return failure(RecordFailure::count_error);
    case ScanResult::read_error:
        // The record's own line names the record; a resampled copy is named.
        return failure(RecordFailure::read_error, run.resampled_path, scan.error);
    case ScanResult::storage_error:
        return failure(RecordFailure::storage_error, {}, store.error);
    }
    return {};
}

RecordOutcome open_fatigue(Run& run)
{
    const std::string name = in_folder(run, fatigue_file_name(run.s.damp, run.s.b));
    // The given record stays an input even after resampling.
    RecordOutcome refused = run.s.interpolate == 1 ? refuse_if_input(name, {run.s.input_name, run.resampled_path})
                                                   : refuse_if_input(name, {run.s.input_name});
    if (failed(refused)) return refused;
    FileError error = open_fatigue_file(run.s, run.fatigue, run.place);
    if (error.kind != FileError::none) return file_failure(run, error);
    run.created.push_back({in_folder(run, run.fatigue.name), identity_of_stream(run.fatigue.stream)});
    return {};
}

// The dialogue's bounds on the starting frequency, which it asks for again;
// here the record fails instead.
RecordOutcome check_start(const RunSettings& s, double fn0)
{
    const StartCheck check = check_starting_frequency(fn0, s);
    RecordOutcome outcome;
    if (check.verdict == StartCheck::too_high) {
        outcome = failure(RecordFailure::start_not_below);
        outcome.high = check.limit;
    } else if (check.verdict != StartCheck::ok) {
        outcome = failure(RecordFailure::start_not_above);
        outcome.low = check.limit;
    }
    return outcome;
}

void find_peak(const OscillatorBank& bank, RecordOutcome& outcome)
{
    outcome.channel_count = bank.channel_count;
    for (int m = 0; m < bank.channel_count; ++m) {
        if (m == 0 || bank.pos_srs[m] > outcome.peak) {
            outcome.peak = bank.pos_srs[m];
            outcome.peak_fn = bank.fn[m];
        }
    }
}

// write_result_files creates srs.txt, then srs2.txt, then writes them:
// after its failure, the ones it got to create are this run's.
void note_spectrum_files(Run& run, const FileError& error)
{
    const bool not_created = error.kind != FileError::write_failed;
    const bool before_first = not_created && error.name == "srs.txt";
    const bool before_second = before_first || (not_created && error.name == "srs2.txt");
    for (const char* name : {"srs.txt", "srs2.txt"}) {
        if (name == std::string("srs.txt") ? before_first : before_second) continue;
        CreatedFile file{in_folder(run, name), identity_of_name(in_folder(run, name))};
        if (!is_protected(file.identity, run.place.protected_files)) run.created.push_back(file);
    }
}

RecordOutcome compute_spectrum(Run& run, RecordWork& work, const PassOptions& options)
{
    OscillatorBank& bank = *work.bank;
    build_frequency_grid(bank, run.s);  // a full grid goes on, as the dialogue does after its warning
    compute_filter_coefficients(bank, run.s);
    if (!primary_pass(work.store, bank, run.s, options))
        return failure(RecordFailure::storage_error, {}, work.store.error);
    close_store(work.store);
    residual_pass(bank, run.s, options);
    FileError error = write_result_files(run.s, bank, run.report, run.fatigue, run.place);
    if (error.kind != FileError::none) {
        note_spectrum_files(run, error);
        return file_failure(run, error);
    }
    RecordOutcome outcome;
    find_peak(bank, outcome);
    return outcome;
}

RecordOutcome run_steps(Run& run, const std::string& record, const std::string& folder,
                        const RecordSettings& settings, RecordWork& work, const PassOptions& options,
                        RecordProgress* progress)
{
    RecordOutcome outcome = open_record_and_report(run, record, folder);
    if (!failed(outcome) && settings.resample) outcome = resample_record(run, settings, work);
    if (!failed(outcome)) outcome = scan_record(run, work.store);
    if (failed(outcome)) return outcome;
    if (progress) progress->samples_total.store(work.store.count);

    if (!(run.s.damp < 1) || !(run.s.damp >= 0)) return failure(RecordFailure::damping_out_of_range);
    outcome = open_fatigue(run);
    if (failed(outcome)) return outcome;
    write_report_header(run.report, run.s);
    outcome = check_start(run.s, settings.start);
    if (failed(outcome)) return outcome;

    if (!work.bank) work.bank.reset(new OscillatorBank);
    reset_bank(*work.bank);
    work.bank->fn[0] = settings.start;
    return compute_spectrum(run, work, options);
}

// After a failure: every stream closed, and the files this run created
// removed, with the folder when the run made it and it is empty again.
void discard(Run& run, RecordWork& work)
{
    close_reader(run.input);
    close_store(work.store);
    close_output_file(run.report);
    close_output_file(run.fatigue);
    close_output_file(run.resampled);
    for (const CreatedFile& file : run.created)
        if (same_identity(identity_of_name(file.path), file.identity)) std::remove(file.path.c_str());
    std::error_code ignored;
    if (run.made_folder) fs::remove(run.place.dir, ignored);
}

}  // namespace

std::string resampled_file_name(const std::string& record)
{
    return fs::path(record).stem().string() + "_resampled.txt";
}

RecordOutcome run_record(const std::string& record, const std::string& folder, const RecordSettings& settings,
                         RecordWork& work, int threads, RecordProgress* progress)
{
    Run run;
    run.s.input_name = record;
    run.s.interpolate = settings.resample ? 1 : 2;
    run.s.damp = settings.damp;
    run.s.b = settings.b;
    run.s.algorithm = settings.algorithm;
    run.s.spacing = settings.spacing;
    run.s.bandwidth = settings.bandwidth;

    PassOptions options;
    options.threads = threads;
    if (progress) options.samples_done = &progress->samples_done;

    RecordOutcome outcome;
    try {
        outcome = run_steps(run, record, folder, settings, work, options, progress);
    } catch (const std::bad_alloc&) {
        outcome = failure(RecordFailure::out_of_memory);
    }
    if (failed(outcome)) discard(run, work);
    return outcome;
}
