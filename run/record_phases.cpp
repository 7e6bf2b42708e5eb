/*
 * Carries one record's run through its phases, each returning a PhaseOutcome that the failure
 * helper fills and file_failure maps from FileError. Data flows from the record, or its resampled
 * copy once made, through scan_record or a strict read into a RecordStore, then through the
 * primary and residual passes on the bank into the result files, tables and commit. RunState is
 * the shared state: every phase reads or extends it, and place.protected_files gathers the
 * identities of the record and the copy. Order matters: create_resampled_copy comes before either
 * resampling, rewrite_copy_exactly needs the store still open after resample_store, and
 * discard_run follows any failure.
 */
#include "run/record_phases.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/file_identity.h"
#include "input/resample_streamed.h"
#include "results/fatigue_file.h"
#include "results/spectrum_table.h"
#include "results/spectrum_files.h"

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

// error: the errno that says why, 0 when there is none to give.
PhaseOutcome failure(RunFailure kind, const std::string& file = {}, int error = 0)
{
    PhaseOutcome outcome;
    outcome.failure = kind;
    outcome.file = file;
    // A zero error leaves outcome.error at its default, so no system reason is reported.
    if (error != 0) outcome.error = std::error_code(error, std::generic_category());
    return outcome;
}

PhaseOutcome file_failure(const RunState& run, const FileError& error)
{
    const std::string path = path_in(run.place, error.name);
    // A write the system lost without saying why is still lost.
    const int reason = error.error != 0 ? error.error : EIO;
    // FileError::none falls through to the empty outcome, which is a success. is_input carries no
    // errno, because nothing was tried.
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

PhaseOutcome refuse_if_reaching(const std::string& output, const std::vector<std::string>& inputs)
{
    if (reaches_any(output, inputs)) return failure(RunFailure::output_is_input, output);
    return {};
}

std::FILE* open_input(const std::string& name, int& error)
{
    // errno is cleared first so that an open that fails without setting it yields 0, and failure()
    // then attaches no error code.
    errno = 0;
    std::FILE* stream = open_time_history(name);
    error = errno;
    return stream;
}

}  // namespace

PhaseOutcome open_record(RunState& run, const std::string& record, const std::string& folder)
{
    run.s.input_name = record;
    run.place.dir = folder;
    int error = 0;
    std::FILE* input = open_input(record, error);
    // No file is named here; the record's name is already in run.s.input_name.
    if (!input) return failure(RunFailure::cannot_open, {}, error);
    attach_reader(run.input, input);
    // The record's identity is kept so that creating any output later refuses this same file under
    // another name.
    run.place.protected_files.push_back(identity_of_stream(input));
    return {};
}

PhaseOutcome refuse_results_reaching_record(const RunState& run)
{
    // Each spectrum file is checked against the record alone, and the first one refused ends the
    // check.
    for (const char* name : spectrum_file_names) {
        PhaseOutcome refused = refuse_if_reaching(path_in(run.place, name), {run.s.input_name});
        if (failed(refused)) return refused;
    }
    return {};
}

PhaseOutcome make_result_folder(RunState& run)
{
    // An empty dir is the working directory, which is never created or removed.
    if (run.place.dir.empty()) return {};
    std::error_code ec;
    const bool made = fs::create_directories(run.place.dir, ec);
    // The flag is ORed, so a later call that finds the folder already there does not forget that
    // this run made it.
    run.made_folder = run.made_folder || made;
    if (!ec) {
        // Stale temporaries are removed only once the folder surely exists.
        if (run.place.staged) remove_stale_temporaries(run.place);
        return {};
    }
    PhaseOutcome outcome = failure(RunFailure::cannot_make_folder, run.place.dir);
    outcome.error = ec;  // in the system's own terms, which on Windows are not errno's
    return outcome;
}

PhaseOutcome create_report(RunState& run)
{
    return file_failure(run, create_output_file(run.report, run.place, report_file_name));
}

PhaseOutcome create_resampled_copy(RunState& run, const std::string& name)
{
    run.s.resampling = Resampling::linear;
    run.s.resampled_name = name;
    run.resampled_path = path_in(run.place, name);
    std::vector<std::string> inputs = {run.s.input_name};
    // The copy must reach neither the record nor any spectrum file, because those are written
    // after it.
    for (const char* result : spectrum_file_names) inputs.push_back(path_in(run.place, result));
    PhaseOutcome refused = refuse_if_reaching(run.resampled_path, inputs);
    if (failed(refused)) return refused;
    FileError error = create_output_file(run.resampled, run.place, name);
    if (error.kind != FileError::none) return file_failure(run, error);
    // The copy's identity is protected from here on, so the fatigue file and the result files
    // cannot overwrite it.
    run.place.protected_files.push_back(identity_of_stream(run.resampled.stream));
    return {};
}

namespace {

// The copy written: closed, checked, and opened again as the run's input.
PhaseOutcome take_resampled_copy(RunState& run, const ResampleReport& report)
{
    if (report.too_many) {
        close_output_file(run.resampled);  // nothing was written to lose
        return failure(RunFailure::too_many_points);
    }
    // Closing is what reports a write that buffering delayed, so the copy is checked this way
    // before it is reopened.
    FileError closed = close_output_file(run.resampled);
    if (closed.kind != FileError::none) return file_failure(run, closed);

    int error = 0;
    std::FILE* resampled = open_input(run.resampled.path, error);
    if (!resampled) return failure(RunFailure::cannot_open, run.resampled_path, error);
    // run.input now reads the copy, and scan_record reads that instead of the record.
    attach_reader(run.input, resampled);
    return {};
}

// A channel's stored samples, read again from the first as often as needed.
SampleSource store_source(RecordStore& store, RecordCursor& cursor)
{
    SampleSource source;
    // Both lambdas hold store and cursor by reference, so the SampleSource must not outlive them;
    // each caller keeps them as locals for the whole call.
    source.restart = [&store, &cursor] { return rewind_store(store, cursor); };
    source.read = [&store, &cursor](double* times, double* accels, int most) {
        return read_store_block(store, cursor, times, accels, most);
    };
    return source;
}

// The copy written from a channel's store: taken as the run's input, or
// the store's failure.
PhaseOutcome take_streamed_copy(RunState& run, const StreamedResample& streamed, const RecordStore& store)
{
    if (streamed.read_failed) {
        close_output_file(run.resampled);
        return failure(RunFailure::storage_error, {}, store.error);
    }
    ResampleReport report;
    // Only too_many carries over from the streamed result; the report's other fields keep their
    // defaults.
    report.too_many = streamed.too_many;
    return take_resampled_copy(run, report);
}

}  // namespace

PhaseOutcome resample_record(RunState& run, double rate, ResampleBuffers& buffers, ResampleReport& report)
{
    report = resample_time_history(run.input, run.resampled.stream, rate, buffers);
    // The record's reader is closed whatever resampling found, before the copy is taken or
    // refused.
    close_reader(run.input);
    return take_resampled_copy(run, report);
}

PhaseOutcome read_record_strictly(const std::string& record, const StrictReadOptions& options,
                                std::vector<RecordStore>& stores, StrictRecord& found, FileIdentity& identity)
{
    int error = 0;
    std::FILE* input = open_input(record, error);
    if (!input) return failure(RunFailure::cannot_open, {}, error);
    // The identity is taken from the open stream, the same file the read then sees.
    identity = identity_of_stream(input);
    found = read_strict_record(input, options, stores);
    // The stream is closed on every path, before the problem is judged.
    std::fclose(input);
    if (found.problem.kind == RecordProblemKind::none) return {};
    PhaseOutcome outcome = failure(RunFailure::record_problem);
    outcome.problem = found.problem;
    return outcome;
}

void start_channel_run(RunState& run, const std::string& record, const std::string& folder,
                       const FileIdentity& record_identity)
{
    run.s.input_name = record;
    run.place.dir = folder;
    run.place.protected_files.push_back(record_identity);
}

PhaseOutcome time_channel(RunState& run, const StrictRecord& found)
{
    // The strict read has checked that these time the record.
    if (found.stated_rate > 0) {
        // With a stated rate, timing comes from the count and that rate, and the time column is
        // not used.
        if (!set_stated_timing(run.s, static_cast<std::uint32_t>(found.count), found.stated_rate))
            return failure(RunFailure::count_error);
        return {};
    }
    // Otherwise the timing comes from the count and the first and last times.
    if (!set_record_timing(run.s, static_cast<std::uint32_t>(found.count), found.first_time, found.last_time))
        return failure(RunFailure::count_error);
    return {};
}

double own_mean_rate(const StrictRecord& found)
{
    if (found.stated_rate > 0) return found.stated_rate;
    // For example, 1001 samples from 0 s to 2 s give 1000 / 2 = 500 samples/s.
    return static_cast<double>(found.count - 1) / (found.last_time - found.first_time);
}

double own_resampling_rate(const StrictRecord& found)
{
    const double span = found.last_time - found.first_time;
    const double steps = static_cast<double>(found.count - 1);
    double rate = own_mean_rate(found);
    // At most eight nudges of one unit in the last place upward, stopping as soon as the output
    // step count reaches count - 1.
    for (int nudge = 0; nudge < 8 && output_step_count(span / (1 / rate)) < steps; ++nudge)
        rate = std::nextafter(rate, HUGE_VAL);
    return rate;
}

PhaseOutcome check_resampling(const StrictRecord& found, double rate, bool allow_downsampling)
{
    PhaseOutcome outcome;
    // A rate equal to the record's own passes. For example, 400 asked of a 500 samples/s record
    // fails with low 400 and high 500, for the message.
    if (!allow_downsampling && rate < own_mean_rate(found)) {
        outcome = failure(RunFailure::downsampling);
        outcome.low = rate;
        outcome.high = own_mean_rate(found);
    }
    return outcome;
}

PhaseOutcome resample_store(RunState& run, RecordStore& store, double rate, double last_time, GapsFound* gaps)
{
    RecordCursor cursor;
    SampleSource source = store_source(store, cursor);
    // Gaps are looked for only when a GapsFound is given; a failed read closes the copy and
    // reports the store's errno.
    if (gaps && !find_gaps_streamed(source, store.count, 10, *gaps)) {
        close_output_file(run.resampled);
        return failure(RunFailure::storage_error, {}, store.error);
    }
    return take_streamed_copy(run, resample_streamed(run.resampled.stream, rate, store.count, last_time, source),
                              store);
}

PhaseOutcome rewrite_copy_exactly(RunState& run, double rate, RecordStore& store, double last_time)
{
    // Opened without creating or emptying it: the exact lines are never
    // shorter than the classic ones they replace, so none of those is left.
    errno = 0;
    // Mode "r+" needs the file to exist, so a copy removed meanwhile fails here as cannot_create
    // with the errno that fopen set.
    run.resampled.stream = std::fopen(run.resampled.path.c_str(), "r+");
    if (!run.resampled.stream) return failure(RunFailure::cannot_create, run.resampled_path, errno);
    RecordCursor cursor;
    // A fresh cursor reads the store from its first sample again, which requires that the caller
    // has not yet closed the store.
    SampleSource source = store_source(store, cursor);
    return take_streamed_copy(
        run, resample_streamed(run.resampled.stream, rate, store.count, last_time, source, CopyDigits::exact), store);
}

PhaseOutcome scan_record(RunState& run, RecordStore& store, int threads)
{
    ScanReport scan = scan_time_history(run.input, run.s, store, threads);
    // The reader is closed whatever the scan found, so each failure path below leaves no input
    // open.
    close_reader(run.input);
    PhaseOutcome outcome;
    switch (scan.result) {
    case ScanResult::ok:
        return {};
    case ScanResult::time_error:
        return failure(RunFailure::time_error);
    case ScanResult::step_error:
        outcome = failure(RunFailure::step_error);
        // The smallest and largest steps the scan saw go with step_error, for its message.
        outcome.low = scan.dtmin;
        outcome.high = scan.dtmax;
        return outcome;
    case ScanResult::count_error:
        return failure(RunFailure::count_error);
    case ScanResult::read_error:
        // resampled_path is empty unless resampling, so a read error on the record itself names no
        // file here.
        return failure(RunFailure::read_error, run.resampled_path, scan.error);
    case ScanResult::storage_error:
        return failure(RunFailure::storage_error, {}, store.error);
    }
    return {};
}

PhaseOutcome check_damping(const RunState& run)
{
    // Written as !(damp < 1) so that a NaN damping also fails, since every comparison with NaN is
    // false.
    if (!(run.s.damp < 1)) return failure(RunFailure::damping_not_below_one);
    if (run.s.damp < 0) return failure(RunFailure::damping_negative);
    return {};
}

PhaseOutcome open_fatigue(RunState& run)
{
    const std::string path = path_in(run.place, fatigue_file_name(run.s.damp, run.s.b));
    // The given record stays an input even after resampling.
    std::vector<std::string> inputs = {run.s.input_name};
    // The copy is added only when this run resampled.
    if (!run.resampled_path.empty()) inputs.push_back(run.resampled_path);
    PhaseOutcome refused = refuse_if_reaching(path, inputs);
    if (failed(refused)) return refused;
    return file_failure(run, open_fatigue_file(run.s, run.fatigue, run.place));
}

void start_report(RunState& run)
{
    write_report_header(run.report, run.s);
}

bool primary_pass_on_store(RecordStore& store, OscillatorBank& bank, RunSettings& settings,
                           const PassOptions& options, ChannelSurvey* survey)
{
    RecordCursor cursor;
    if (!rewind_store(store, cursor)) return false;
    // primary_pass calls this for every block, so the survey takes each block before the bank
    // steps over it.
    const ReadBlock read = [&](SampleBlock& block, int most) {
        block.count = read_store_block(store, cursor, block.ts, block.xs, most);
        if (survey && block.count > 0) take_block(*survey, block.ts, block.xs, block.count);
    };
    return primary_pass(read, bank, settings, options);
}

bool upsampled_primary_pass(RecordStore& store, const UpsamplingFilter& filter, OscillatorBank& bank,
                            RunSettings& settings, const PassOptions& options, ChannelSurvey* survey)
{
    RecordCursor cursor;
    if (!rewind_store(store, cursor)) return false;
    // Progress counts the record's samples, as its total does.
    UpsampledStream upsampled(filter, settings.dt, [&](double* times, double* values, int most) {
        const int got = read_store_block(store, cursor, times, values, most);
        if (got > 0 && options.samples_done) options.samples_done->fetch_add(static_cast<std::uint64_t>(got));
        // The survey sees the record's own samples, its offset taken off them
        // before they are upsampled.
        if (survey && got > 0) take_block(*survey, times, values, got);
        return got;
    });
    const ReadBlock read = [&](SampleBlock& block, int most) {
        block.count = upsampled.read(block.ts, block.xs, most);
    };
    PassOptions unseen = options;
    // Cleared in the copy so that primary_pass does not count the upsampled samples a second time
    // against the record's total.
    unseen.samples_done = nullptr;
    return primary_pass(read, bank, settings, unseen);
}

PhaseOutcome step_primary(RunState& run, OscillatorBank& bank, RecordStore& store, const PassOptions& options,
                        ChannelSurvey* survey)
{
    if (!primary_pass_on_store(store, bank, run.s, options, survey))
        return failure(RunFailure::storage_error, {}, store.error);
    // The store is closed only on success; after a failure discard_run closes it.
    close_store(store);
    return {};
}

PhaseOutcome step_upsampled(RunState& run, OscillatorBank& bank, RecordStore& store, const UpsamplingFilter& filter,
                          const PassOptions& options, ChannelSurvey* survey)
{
    if (!upsampled_primary_pass(store, filter, bank, run.s, options, survey))
        return failure(RunFailure::storage_error, {}, store.error);
    close_store(store);
    return {};
}

PhaseOutcome finish_spectrum(RunState& run, OscillatorBank& bank, const PassOptions& options)
{
    // The residual pass rings the bank down before any file is written, so the files hold the
    // finished spectrum.
    residual_pass(bank, run.s, options);
    return file_failure(run, write_result_files(run.s, bank, run.report, run.fatigue, run.place));
}

PhaseOutcome check_results(RunState& run)
{
    return file_failure(run, check_created_files(run.place));
}

PhaseOutcome write_tables(RunState& run, const OscillatorBank& bank, const RunDescription& description,
                        const RequirementCheck* check, const FatigueDamageSpectrum* fds,
                        const CoverageCheck* coverage)
{
    FileError error = write_spectrum_table(run.place, bank, run.s.spectra, check, fds, coverage);
    // run.json is written only when the table succeeded, and the first error is the one reported.
    if (error.kind == FileError::none) error = write_run_json(run.place, description, run.s, bank, check, coverage);
    return file_failure(run, error);
}

PhaseOutcome commit_results(RunState& run)
{
    return file_failure(run, commit_created_files(run.place));
}

PhaseOutcome commit_runs_together(std::vector<RunState>& runs, std::size_t& failed_at, void (*between)())
{
    std::vector<OutputPlace*> places;
    for (RunState& run : runs) places.push_back(&run.place);
    failed_at = 0;
    const FileError error = commit_places_together(places, failed_at, between);
    if (error.kind == FileError::none) return {};
    // failed_at indexes runs directly, because places was built in the same order.
    return file_failure(runs[failed_at], error);
}

void discard_run(RunState& run, RecordStore& store)
{
    // Every stream is closed before the created files are removed.
    close_reader(run.input);
    close_store(store);
    close_output_file(run.report);
    close_output_file(run.fatigue);
    close_output_file(run.resampled);
    remove_created_files(run.place);
    std::error_code ignored;
    // fs::remove deletes only an empty folder; when other files are still there it fails, the
    // error is ignored and the folder stays.
    if (run.made_folder) fs::remove(run.place.dir, ignored);
}

SpectrumPeak spectrum_peak(const OscillatorBank& bank)
{
    SpectrumPeak peak;
    peak.channel_count = bank.channel_count;
    for (int m = 0; m < bank.channel_count; ++m) {
        const double response = peak_absolute(bank, m);
        // Channel 0 seeds the peak, and the strict > keeps the first channel that reaches the
        // maximum: responses 2, 5, 5 give a peak of 5 at fn[1]. An empty bank leaves peak and fn
        // at 0.
        if (m == 0 || response > peak.peak) {
            peak.peak = response;
            peak.fn = bank.fn[m];
        }
    }
    return peak;
}

std::string resampled_file_name(const std::string& record)
{
    // stem() drops the directory and only the last extension: "data/a.b.txt" gives
    // "a.b_resampled.txt".
    return fs::path(record).stem().string() + "_resampled.txt";
}

}  // namespace tarvelin
