#pragma once
#include <string>

#include "results/run_settings.h"
#include "engine/fatigue_damage.h"
#include "engine/oscillator_bank.h"
#include "engine/response_passes.h"
#include "input/band_limited_upsampler.h"
#include "input/record_store.h"
#include "input/resample_time_history.h"
#include "input/sample_reader.h"
#include "input/scan_time_history.h"
#include "input/strict_record.h"
#include "results/output_file.h"
#include "results/run_json.h"
#include "run/quality_checks.h"
#include "run/phase_outcome.h"

namespace tarvelin {

// One record's run, as a sequence of phases that both front ends call: the
// dialogue one at a time with its questions in between, tarvelin-batch in a
// row. Each phase returns the run's outcome; after a failure a front end
// either ends or calls discard_run. No phase prints, prompts or exits.
//
// Which result is checked against which input is decided here: the spectrum
// files against the record, the resampled copy against the record and the
// spectrum files, the fatigue file against the record and its resampled
// copy. A name that reaches an input is refused before anything is created;
// creating the file checks again by identity, which also catches names that
// change meaning in between.

// What one run holds between its phases. The settings' choices (damping, b,
// algorithm, spacing) are the front end's to fill before the phase that
// needs them.
struct RunState {
    RunSettings s;
    OutputPlace place;           // the result folder, the files never to write and those created
    SampleReader input;          // the record, or its resampled copy once made
    std::string resampled_path;  // empty unless resampling
    OutputFile report;
    OutputFile fatigue;
    OutputFile resampled;
    bool made_folder = false;
};

// Opens the record, names it in the settings and keeps it from being
// written. The results go to folder (empty: the working directory).
PhaseOutcome open_record(RunState& run, const std::string& record, const std::string& folder);

// Refuses spectrum file names that reach the record.
PhaseOutcome refuse_results_reaching_record(const RunState& run);

// Creates the result folder and any missing parents; remembers whether it
// made the folder (or was told it was made for it), for discard_run. In a staged run, removes the
// temporaries that runs killed outright left there.
PhaseOutcome make_result_folder(RunState& run);

// Creates the report, empty until its header.
PhaseOutcome create_report(RunState& run);

// Creates the file the resampled record goes to, name in the result folder,
// and keeps it from being written again.
PhaseOutcome create_resampled_copy(RunState& run, const std::string& name);

// Resamples the record into its copy at rate samples/s, closes both, and
// makes the copy the run's input. report tells what resampling found, for
// the dialogue's lines.
PhaseOutcome resample_record(RunState& run, double rate, ResampleBuffers& buffers, ResampleReport& report);

// tarvelin-batch's way in: opens the record and reads it once, strictly,
// each channel's samples into its store (see strict_record.h); identity is
// the record's, for the runs of its channels to keep from writing.
PhaseOutcome read_record_strictly(const std::string& record, const StrictReadOptions& options,
                                std::vector<RecordStore>& stores, StrictRecord& found, FileIdentity& identity);

// A run of one channel of a record read strictly, its results in folder.
void start_channel_run(RunState& run, const std::string& record, const std::string& folder,
                       const FileIdentity& record_identity);

// Times a channel's run from its record as read, when it is not resampled.
PhaseOutcome time_channel(RunState& run, const StrictRecord& found);

// The record's own mean rate: its samples less one over its time span.
double own_mean_rate(const StrictRecord& found);

// The rate that evens a record's steps at its own mean rate: that rate, made
// larger by the few units in the last place that keep the record's last
// time within the resampled span (1/rate rounds, and a span a hair short of
// count - 1 steps would drop the last sample).
double own_resampling_rate(const StrictRecord& found);

// A straight-line resampling to a rate below the record's own aliases
// everything above half the new rate into the spectrum: refused unless
// allowed. A record of any length can be resampled.
PhaseOutcome check_resampling(const StrictRecord& found, double rate, bool allow_downsampling);

// Resamples a channel's stored samples (last_time the last one's time) into
// the copy, closes it and makes it the run's input, for scan_record to read
// into another store: the samples are read as the interpolation needs
// them, in fixed memory whatever the record's length, and stay in store
// for rewrite_copy_exactly. gaps, when given, gets the gaps the straight
// lines bridge.
PhaseOutcome resample_store(RunState& run, RecordStore& store, double rate, double last_time, GapsFound* gaps);

// The copy written again over itself with every digit of each number
// (CopyDigits::exact), from the store resample_store read, and made the
// run's input again: for a copy whose classic digits round neighbouring
// times to one. A copy removed meanwhile (an interrupted batch) is not made
// again.
PhaseOutcome rewrite_copy_exactly(RunState& run, double rate, RecordStore& store, double last_time);

// Reads and checks the input once; the passes use the samples kept in store.
// With threads above 1 a regular file is read ahead on a helper thread.
PhaseOutcome scan_record(RunState& run, RecordStore& store, int threads = 1);

// The damping ratio must be at least 0 and below 1.
PhaseOutcome check_damping(const RunState& run);

// Creates the fatigue file, whose name comes from the damping and b.
PhaseOutcome open_fatigue(RunState& run);

// Writes the report's header (the record's name, damping and timing).
void start_report(RunState& run);

// The primary pass over a record store's samples upsampled by filter (see
// band_limited_upsampler.h): settings hold the upsampled timing. False when
// the samples cannot be read back (store.error says why).
bool upsampled_primary_pass(RecordStore& store, const UpsamplingFilter& filter, OscillatorBank& bank,
                            RunSettings& settings, const PassOptions& options = {}, ChannelSurvey* survey = nullptr);

// Steps the bank over every sample the scan kept, then lets the samples go.
// With a survey, each block goes through take_block first (its tail and
// velocity taken, its offset removed).
PhaseOutcome step_primary(RunState& run, OscillatorBank& bank, RecordStore& store, const PassOptions& options,
                        ChannelSurvey* survey = nullptr);

// The same over the store's samples upsampled by filter, run.s holding the
// upsampled timing.
PhaseOutcome step_upsampled(RunState& run, OscillatorBank& bank, RecordStore& store, const UpsamplingFilter& filter,
                          const PassOptions& options, ChannelSurvey* survey = nullptr);

// The primary pass over a record store's samples: false when they cannot be
// read back (store.error says why).
bool primary_pass_on_store(RecordStore& store, OscillatorBank& bank, RunSettings& settings,
                           const PassOptions& options = {}, ChannelSurvey* survey = nullptr);

// Rings the bank down after the record and writes every result file.
PhaseOutcome finish_spectrum(RunState& run, OscillatorBank& bank, const PassOptions& options);

// The checks commit_results makes first, for runs committed together.
PhaseOutcome check_results(RunState& run);

// Writes the results again as a table with a header (spectrum.csv) and
// what produced them (run.json), into the run's set of files, with the
// spectrum's check against a requirement when there is one.
PhaseOutcome write_tables(RunState& run, const OscillatorBank& bank, const RunDescription& description,
                        const RequirementCheck* check = nullptr, const FatigueDamageSpectrum* fds = nullptr,
                        const CoverageCheck* coverage = nullptr);

// Renames a staged run's files into place, the whole set; nothing to do for
// a run that writes its results in place.
PhaseOutcome commit_results(RunState& run);

// The staged sets of several runs (one record's channels) renamed into
// place together: all of them or, if an interruption closed the
// temporaries' list first, none (see commit_places_together, whose test
// stop between is). failed_at, on a failure: the run it was in.
PhaseOutcome commit_runs_together(std::vector<RunState>& runs, std::size_t& failed_at, void (*between)() = nullptr);

// After a failure: every stream closed, and the files this run created
// removed, with the folder when the run made it and it is empty again.
void discard_run(RunState& run, RecordStore& store);

// Where a finished spectrum peaks: the largest peak absolute response (the
// first channel to reach it) and its natural frequency.
struct SpectrumPeak {
    int channel_count = 0;
    double peak = 0.0;
    double fn = 0.0;
};

SpectrumPeak spectrum_peak(const OscillatorBank& bank);

// <name>_resampled.txt, name being the record's file name without its
// extension.
std::string resampled_file_name(const std::string& record);

}  // namespace tarvelin
