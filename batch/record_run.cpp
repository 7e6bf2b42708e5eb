/*
 * Runs one record through the phases of an interactive run with its answers fixed in advance.
 * run_record copies the settings into a staged run and calls run_phases, which opens the record,
 * optionally resamples it, scans it, checks damping and the grid, steps the oscillator bank,
 * finishes the spectrum, writes tables and commits. Running out of memory during the phases is
 * turned into a failure; a failed run is discarded, a successful one reports its spectrum's peak.
 */
#include "batch/record_run.h"

#include <new>

#include "batch/record_grid.h"
#include "batch/run_provenance.h"

namespace tarvelin {

namespace {

RunOutcome run_phases(RecordRun& run, const std::string& record, const std::string& folder,
                      const RecordSettings& settings, RecordWork& work, const PassOptions& options,
                      RecordProgress* progress, const RunDescription* description, RecordOutcome& result)
{
    const std::string started = utc_now_text();
    run.digest_record = description != nullptr;
    // Each phase runs only if every earlier one succeeded, so the first failure is the outcome
    // returned and later phases are skipped.
    RunOutcome outcome = open_record(run, record, folder);
    if (!failed(outcome)) outcome = refuse_results_reaching_record(run);
    if (!failed(outcome)) outcome = make_result_folder(run);
    if (!failed(outcome)) outcome = create_report(run);
    if (!failed(outcome) && settings.resampling == Resampling::linear) {
        outcome = create_resampled_copy(run, resampled_file_name(record));
        // Uninitialised on purpose: only the pages a record fills cost memory.
        if (!failed(outcome) && !work.buffers) work.buffers.reset(new ResampleBuffers);
        ResampleReport report;
        if (!failed(outcome)) outcome = resample_record(run, settings.resample_rate, *work.buffers, report);
    }
    if (!failed(outcome)) outcome = scan_record(run, work.store);
    if (failed(outcome)) return outcome;
    // The total is published only after the scan, so a watcher sees 0 until then and a progress
    // line shows no percentage.
    if (progress) progress->samples_total.store(work.store.count);

    outcome = check_damping(run);
    if (!failed(outcome)) outcome = open_fatigue(run);
    if (failed(outcome)) return outcome;
    start_report(run);
    outcome = check_grid(run, settings);
    if (failed(outcome)) return outcome;

    // Made at the first record this work serves and reused by later ones, so the bank's size is
    // paid for once per worker.
    if (!work.bank) work.bank.reset(new OscillatorBank);
    // Warnings are stored in the outcome before stepping, so they reach the description given to
    // write_tables and stay in the outcome even if a later phase fails.
    result.warnings = prepare_grid(run, *work.bank, settings);
    outcome = step_primary(run, *work.bank, work.store, options);
    if (!failed(outcome)) outcome = finish_spectrum(run, *work.bank, options);
    if (!failed(outcome) && description)
        outcome = write_tables(run, *work.bank,
                               describe_record(*description, record, run, started, result.warnings));
    if (!failed(outcome)) outcome = commit_results(run);
    return outcome;
}

}  // namespace

RecordOutcome run_record(const std::string& record, const std::string& folder, const RecordSettings& settings,
                         RecordWork& work, int threads, RecordProgress* progress, TemporaryFiles* temporaries,
                         bool folder_made, const RunDescription* description)
{
    RecordRun run;
    run.made_folder = folder_made;
    // A failed record, or a batch interrupted, keeps the earlier results.
    run.place.staged = true;
    run.place.temporaries = temporaries;
    run.s.damp = settings.damp;
    run.s.b = settings.b;
    run.s.algorithm = settings.algorithm;
    run.s.spacing = settings.spacing;
    run.s.bandwidth = settings.bandwidth;
    run.s.octave_fraction = settings.octave_fraction;

    PassOptions options;
    options.threads = threads;
    if (progress) options.samples_done = &progress->samples_done;

    RecordOutcome outcome;
    try {
        // The same outcome is passed in so run_phases can fill its warnings while the returned
        // phase outcome fills outcome.run.
        outcome.run = run_phases(run, record, folder, settings, work, options, progress, description, outcome);
    } catch (const std::bad_alloc&) {
        outcome.run.failure = RunFailure::out_of_memory;
    }
    if (failed(outcome.run))
        discard_run(run, work.store);
    else
        outcome.peak = spectrum_peak(*work.bank);
    return outcome;
}

}  // namespace tarvelin
