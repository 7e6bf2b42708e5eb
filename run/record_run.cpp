#include "run/record_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

#include "run/record_grid.h"
#include "engine/half_sine_fit.h"
#include "run/run_warnings.h"
#include "run/spectra_from_samples.h"
#include "platform/format.h"
#include "results/failure_record.h"
#include "engine/fatigue_damage.h"
#include "results/fatigue_file.h"
#include "results/spectrum_files.h"
#include "results/spectrum_table.h"

namespace tarvelin {

namespace {

namespace fs = std::filesystem;

StrictReadOptions read_options(const RecordChoices& settings)
{
    StrictReadOptions options;
    options.decimal_comma = settings.decimal_comma;
    options.even_steps = settings.resampling == Resampling::off && settings.sample_rate == 0;
    options.sample_rate = settings.sample_rate;
    options.time_column = settings.time_column;
    options.unit = settings.unit;
    options.unit_given = settings.unit_given;
    options.column_units = settings.column_units;
    options.channels = settings.channels;
    return options;
}

// Each channel's folder: the record's own for a record of one value column,
// else a folder of the channel's name inside it. Two channels may not share
// one.
PhaseOutcome channel_folders(const std::string& folder, const StrictRecord& found, std::vector<std::string>& folders)
{
    if (value_columns(found) == 1) {
        folders.assign(found.channels.size(), folder);
        return {};
    }
    for (std::size_t k = 0; k < found.channels.size(); ++k) {
        const std::string name = channel_folder_name(found.channels[k]);
        for (std::size_t j = 0; j < k; ++j) {
            if (channel_folder_name(found.channels[j]) != name) continue;
            PhaseOutcome clash;
            clash.failure = RunFailure::channel_folders_clash;
            clash.file = (fs::path(folder) / name).string();
            clash.channels[0] = found.channels[j].name.empty() ? name : found.channels[j].name;
            clash.channels[1] = found.channels[k].name.empty() ? name : found.channels[k].name;
            return clash;
        }
        folders.push_back((fs::path(folder) / name).string());
    }
    return {};
}

// What every channel of a record shares: the record as read and its
// choices.
struct RecordShared {
    const std::string& record;
    const RecordChoices& settings;
    const StrictRecord& found;
    const FileIdentity& identity;
    double rate;                           // when resampling
    const RunDescription* description;     // the record's, when its tables are written
};

// A grid that stops short of the requirement's range, said once for the
// record: its channels share the grid.
void note_coverage(const RequirementVerdict& verdict, std::vector<std::string>& warnings)
{
    if (verdict.covers_requirement) return;
    const std::string text =
        verdict.checked_from_hz
            ? format_text("the grid covers only %g-%g Hz of the requirement's %g-%g Hz", *verdict.checked_from_hz,
                          *verdict.checked_to_hz, verdict.required_from_hz, verdict.required_to_hz)
            : format_text("the grid covers none of the requirement's %g-%g Hz", verdict.required_from_hz,
                          verdict.required_to_hz);
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
}

// A channel's quality as run.json records it.
RunQuality recorded_quality(const ChannelQuality& quality)
{
    const ChannelSurvey& survey = quality.survey;
    RunQuality recorded;
    for (const QualityCheck& c : quality.checks)
        recorded.checks.push_back({c.name, c.raised, c.figure, c.threshold, raised_when_text(c.when)});
    recorded.offset_removed_g = survey.offset;
    recorded.offset_samples = survey.offset_samples;
    recorded.peak_g = survey.extremes.peak;
    recorded.pre_event_samples = survey.pre_event.count;
    recorded.pre_event_mean_g = pre_event_baseline(survey.pre_event);
    recorded.tail_mean_g = tail_mean(survey.tail);
    recorded.velocity_change_over_tail_m_s = velocity_change_over_tail(survey.tail) * standard_gravity;
    recorded.peak_velocity_m_s = survey.tail.peak_velocity * standard_gravity;
    recorded.event_duration_s = event_duration(survey.tail);
    if (quality.sign.balance) {
        recorded.sign_compared_from_hz = quality.sign.from_hz;
        recorded.sign_compared_to_hz = quality.sign.to_hz;
    }
    return recorded;
}

// The channel's spectrum held against the requirement, when there is one;
// a grid that stops short of it is said once for the record.
std::optional<RequirementCheck> check_channel_requirement(const RecordShared& job, const OscillatorBank& bank,
                                                          RecordOutcome& outcome)
{
    if (!job.settings.requirement) return std::nullopt;
    RequirementCheck check = check_requirement(bank, *job.settings.requirement, job.settings.tolerance);
    note_coverage(check.verdict, outcome.warnings);
    return check;
}

// The channel's fatigue damage and extreme responses held against a random
// test's, when there is one.
std::optional<CoverageCheck> check_channel_coverage(const RecordShared& job, const RunState& run,
                                                    const OscillatorBank& bank, const FatigueDamageSpectrum* fds)
{
    if (!job.settings.random_test || !fds) return std::nullopt;
    return check_coverage(*job.settings.random_test, bank, *fds, run.s);
}

// A channel's tables, beside its classic files: spectrum.csv and run.json
// with the record's description completed for the channel (its quality and
// its own warnings with the record's), and its requirement's check.
PhaseOutcome write_channel_tables(RunState& run, const RecordShared& job, const OscillatorBank& bank,
                                const RecordOutcome& outcome, const ChannelQuality& quality,
                                const std::vector<std::string>& channel_warnings,
                                const std::optional<RequirementCheck>& check,
                                const std::optional<CoverageCheck>& coverage, const RecordChannel& channel,
                                const FatigueDamageSpectrum* fds, const std::optional<HalfSineDescription>& half_sine)
{
    RunDescription described = *job.description;
    described.half_sine = half_sine;
    described.upsampling = outcome.upsampling;
    if (value_columns(job.found) > 1) described.channel = fs::path(run.place.dir).filename().string();
    described.unit = acceleration_unit_name(channel.unit);
    described.quality = recorded_quality(quality);
    described.warnings = outcome.warnings;
    described.warnings.insert(described.warnings.end(), channel_warnings.begin(), channel_warnings.end());
    return write_tables(run, bank, described, check ? &*check : nullptr, fds, coverage ? &*coverage : nullptr);
}

// The looks at a channel's samples before its passes, and the offset to
// take off them when one is asked for.
PhaseOutcome survey_channel(RecordStore& store, const OffsetRemoval& removal, ChannelSurvey& survey)
{
    OffsetProblem problem = OffsetProblem::none;
    PhaseOutcome outcome;
    if (!survey_before_passes(store, removal, survey, problem)) {
        outcome.failure = RunFailure::storage_error;
        outcome.error = std::error_code(store.error, std::generic_category());
    } else if (problem == OffsetProblem::pre_event_too_short) {
        outcome.failure = RunFailure::offset_pre_event_too_short;
        outcome.low = static_cast<double>(survey.pre_event.count);
        outcome.high = static_cast<double>(fewest_pre_event_samples);
    } else if (problem == OffsetProblem::window_beyond_record) {
        outcome.failure = RunFailure::offset_window_beyond_record;
        outcome.low = removal.seconds;
        outcome.high = survey.last_time - survey.first_time;
    }
    return outcome;
}

// A stated rate that the record's own time column does not bear out.
void note_stated_rate(const StrictRecord& found, std::vector<std::string>& warnings)
{
    if (found.stated_rate == 0 || !found.time_column) return;
    if (found.time_column_rate == 0) {
        warnings.push_back(format_text("the time column does not advance; --sample-rate=%g times the record",
                                       found.stated_rate));
        return;
    }
    const double difference = (found.time_column_rate - found.stated_rate) / found.stated_rate;
    if (std::fabs(difference) <= 0.001) return;
    warnings.push_back(format_text("the time column's mean rate, %g samples/s, differs from --sample-rate=%g by "
                                   "%+.2g %%; --sample-rate times the record",
                                   found.time_column_rate, found.stated_rate, 100 * difference));
}

// Where the record's rate came from when not from steps within 5 % of
// each other, for the summary line, and run.json's word for it.
void note_rate_source(const StrictRecord& found, const RecordChoices& settings, RecordOutcome& outcome)
{
    if (settings.resampling == Resampling::linear) {
        outcome.rate_from = "--resample";
    } else if (found.stated_rate > 0) {
        outcome.rate_from = "--sample-rate";
        outcome.rate_note = format_text("%g samples/s as stated", found.stated_rate);
    } else if (found.printed_unit > 0) {
        outcome.rate_from = "time stamps as printed";
        outcome.rate_note = format_text("%g samples/s, the mean rate of time stamps printed to %g s",
                                        own_mean_rate(found), found.printed_unit);
    }
}

// The gaps a resampling bridged, as warnings.
void note_gaps(const GapsFound& gaps, std::vector<std::string>& warnings)
{
    for (const RecordGap& gap : gaps.first)
        warnings.push_back(
            format_text("a gap of %g s at %g s, which resampling bridges with a straight line", gap.length, gap.start));
    if (gaps.count > gaps.first.size())
        warnings.push_back(format_text("%llu more gaps like these",
                                       static_cast<unsigned long long>(gaps.count - gaps.first.size())));
}

// A channel's samples resampled into its copy, which is then read back as
// the interactive run reads it, into the store of resampled samples.
PhaseOutcome resample_channel(RunState& run, const RecordShared& job, RecordStore& store, RecordStore& resampled,
                            RecordOutcome& outcome)
{
    PhaseOutcome result = create_resampled_copy(run, resampled_file_name(job.record));
    if (failed(result)) return result;
    // The channels share their times: the first one's gaps are all.
    const bool first_channel = outcome.channels.empty();
    GapsFound gaps;
    result = resample_store(run, store, job.rate, job.found.last_time, first_channel ? &gaps : nullptr);
    if (failed(result)) return result;
    if (first_channel) note_gaps(gaps, outcome.warnings);
    result = scan_record(run, resampled);
    // The interactive program's eight digits can round neighbouring times of
    // a long or finely resampled record to one; every digit keeps them
    // apart, and a copy that needs none is left as that program writes it.
    if (result.failure == RunFailure::time_error || result.failure == RunFailure::step_error) {
        result = rewrite_copy_exactly(run, job.rate, store, job.found.last_time);
        if (!failed(result)) result = scan_record(run, resampled);
    }
    close_store(store);  // the record's own samples are done with
    return result;
}

// One channel's run up to its results written under temporary names.
// The channel's grid and, with --points-per-cycle, its upsampled timing;
// the grid's warnings are the record's (its channels share their times).
PhaseOutcome prepare_channel_grid(RunState& run, const RecordShared& job, RecordBuffers& work, RecordOutcome& outcome,
                                int& factor)
{
    if (!work.bank) work.bank.reset(new OscillatorBank);
    const PreparedGrid grid = prepare_grid(run, *work.bank, job.settings);
    std::vector<std::string> warnings = grid_warnings(grid, job.settings.stop);
    const double record_rate = run.s.sr;
    factor = 1;
    if (job.settings.points_per_cycle) {
        factor = points_per_cycle_factor(*work.bank, *job.settings.points_per_cycle, record_rate);
        const PhaseOutcome result = upsample_timing(run, *work.bank, factor);
        if (failed(result)) return result;
        outcome.upsampling = UpsamplingDescription{*job.settings.points_per_cycle, factor, run.s.sr};
    }
    if (grid.beyond_classic_end) warnings.push_back(sparse_top_warning(*work.bank, record_rate, run.s.sr));
    if (outcome.channels.empty()) outcome.warnings.insert(outcome.warnings.end(), warnings.begin(), warnings.end());
    return {};
}

// The passes over the channel's samples (upsampled by factor), surveyed on
// the way for the quality checks and the offset taken off. When the fatigue
// damage spectrum is asked for, its counter takes z's turning points from
// both passes.
PhaseOutcome step_channel_passes(RunState& run, const RecordShared& job, RecordStore& samples, OscillatorBank& bank,
                               int factor, const PassOptions& options, ChannelSurvey& survey,
                               std::unique_ptr<FatigueDamageCounter>& fatigue)
{
    PhaseOutcome result = survey_channel(samples, job.settings.offset_removal, survey);
    if (failed(result)) return result;
    PassOptions passing = options;
    if (run.s.spectra.fds) {
        fatigue = std::make_unique<FatigueDamageCounter>(bank, run.s.fds_k, run.s.b);
        passing.consumers.push_back(fatigue.get());
    }
    result = factor > 1 ? step_upsampled(run, bank, samples, upsampling_filter(factor), passing, &survey)
                        : step_primary(run, bank, samples, passing, &survey);
    if (!failed(result)) result = finish_spectrum(run, bank, passing);
    if (!failed(result) && fatigue) fatigue->finish();
    if (!failed(result)) result = check_spectrum_finite(bank);
    return result;
}

// What the quality checks raised, and a --remove-offset window that reached
// past the pre-event part: the channel's own warnings.
std::vector<std::string> channel_quality_warnings(const RecordShared& job, const ChannelSurvey& survey,
                                                  const ChannelQuality& quality)
{
    std::vector<std::string> warnings = quality_warnings(quality);
    if (job.settings.offset_removal.kind == OffsetRemoval::first_seconds && survey.pre_event.closed &&
        survey.offset_samples > survey.pre_event.count)
        warnings.insert(warnings.begin(), offset_window_warning(job.settings.offset_removal, survey));
    return warnings;
}

// The equivalent half-sine of the channel's absolute pseudo-velocity
// spectrum, when asked for, its amplitude also in the record's unit; a
// grid that starts too high to pin its duration down is warned of.
PhaseOutcome fit_channel_half_sine(const RecordShared& job, const OscillatorBank& bank, AccelerationUnit unit,
                                 std::optional<HalfSineDescription>& described, std::vector<std::string>& warnings)
{
    if (!job.settings.fit_half_sine) return {};
    std::vector<double> fn(bank.fn, bank.fn + bank.channel_count);
    std::vector<double> pv;
    for (int m = 0; m < bank.channel_count; ++m) {
        const ChannelPeaks peaks = channel_peaks(bank, Spectrum::pvss, m);
        pv.push_back(std::max(peaks.pos, -peaks.neg));
    }
    const std::optional<HalfSineFit> fit = fit_half_sine(fn, pv, job.settings.damp);
    if (!fit) {
        PhaseOutcome none;
        none.failure = RunFailure::no_pseudo_velocity;
        return none;
    }
    described = half_sine_description(*fit, unit);
    if (!half_sine_duration_determined(fn.front(), fit->duration)) warnings.push_back(half_sine_grid_warning(fn.front(), fit->duration));
    return {};
}

PhaseOutcome run_channel(RunState& run, const RecordShared& job, const std::string& folder, RecordStore& store,
                       RecordBuffers& work, const PassOptions& options, RecordOutcome& outcome, const RecordChannel& channel)
{
    start_channel_run(run, job.record, folder, job.identity);
    // The report names a unit only when the record was not in G.
    if (channel.unit != AccelerationUnit::g) run.s.input_unit = acceleration_unit_name(channel.unit);
    PhaseOutcome result = refuse_results_reaching_record(run);
    if (!failed(result)) result = make_result_folder(run);
    if (!failed(result)) result = create_report(run);
    if (failed(result)) return result;
    const bool resampling = job.settings.resampling == Resampling::linear;
    result = resampling ? resample_channel(run, job, store, work.resampled, outcome) : time_channel(run, job.found);
    if (failed(result)) return result;
    RecordStore& samples = resampling ? work.resampled : store;

    result = check_damping(run);
    if (!failed(result)) result = open_fatigue(run);
    if (!failed(result)) result = check_grid(run, job.settings);
    int factor = 1;
    if (!failed(result)) result = prepare_channel_grid(run, job, work, outcome, factor);
    if (failed(result)) return result;
    // The report's header gives the timing the passes step with.
    start_report(run);
    ChannelSurvey survey;
    std::unique_ptr<FatigueDamageCounter> fatigue;
    result = step_channel_passes(run, job, samples, *work.bank, factor, options, survey, fatigue);
    if (failed(result)) return result;
    FatigueDamageSpectrum fds;
    if (fatigue) fds = fatigue->spectrum(run.s.fds_c);
    result = check_damage_finite(*work.bank, fds.damage);
    if (failed(result)) return result;

    const ChannelQuality quality = judge_channel(survey, *work.bank);
    std::vector<std::string> channel_warnings = channel_quality_warnings(job, survey, quality);
    std::optional<HalfSineDescription> half_sine;
    result = fit_channel_half_sine(job, *work.bank, channel.unit, half_sine, channel_warnings);
    if (failed(result)) return result;
    const std::optional<RequirementCheck> check = check_channel_requirement(job, *work.bank, outcome);
    const std::optional<CoverageCheck> coverage = check_channel_coverage(job, run, *work.bank, fatigue ? &fds : nullptr);
    if (job.description)
        result = write_channel_tables(run, job, *work.bank, outcome, quality, channel_warnings, check, coverage,
                                      channel, fatigue ? &fds : nullptr, half_sine);
    std::optional<RequirementVerdict> verdict;
    if (check) verdict = check->verdict;
    std::optional<CoverageSummary> covered;
    if (coverage) covered = CoverageSummary{coverage->covered, coverage->worst_damage_ratio, coverage->worst_ers_ratio};
    if (!failed(result))
        outcome.channels.push_back({folder, spectrum_peak(*work.bank), verdict, covered, channel_warnings, half_sine});
    return result;
}

RunState channel_run(const RecordChoices& settings, TemporaryFiles* temporaries)
{
    RunState run;
    // A failed record, or a batch interrupted, keeps the earlier results.
    run.place.staged = true;
    run.place.temporaries = temporaries;
    static_cast<OscillatorChoices&>(run.s) = oscillator_choices(settings);
    return run;
}

// Every channel's run, then every channel's set renamed into place
// together: a record's results are replaced whole or not at all.
// A channel whose offset could not be found fails alone, as one whose
// column holds a fault does; anything else fails the record.
bool fails_channel_alone(const PhaseOutcome& result)
{
    return result.failure == RunFailure::offset_pre_event_too_short ||
           result.failure == RunFailure::offset_window_beyond_record ||
           result.failure == RunFailure::no_pseudo_velocity;
}

// The channels that did not fail moved, in order, to the front of each
// list (a channel's run or entry, its store, its folder); how many they are.
// The stores are the record work's and keep their number.
template <class Channels>
std::size_t move_unfailed_forward(const std::vector<bool>& failed, Channels& channels,
                                  std::vector<RecordStore>& stores, std::vector<std::string>& folders)
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < failed.size(); ++k) {
        if (failed[k]) continue;
        if (kept != k) {
            std::swap(channels[kept], channels[k]);
            std::swap(stores[kept], stores[k]);
            std::swap(folders[kept], folders[k]);
        }
        ++kept;
    }
    channels.resize(kept);
    folders.resize(kept);
    return kept;
}

// Every channel failing is the record's failure, the first one's.
PhaseOutcome first_channel_failure(const StrictRecord& found, RecordOutcome& outcome)
{
    const PhaseOutcome failure = outcome.failed_channels.front().run;
    if (value_columns(found) > 1) outcome.channel = outcome.failed_channels.front().channel;
    outcome.failed_channels.clear();
    return failure;
}

PhaseOutcome run_channels(std::vector<RunState>& runs, const RecordShared& job, std::vector<std::string> folders,
                        RecordBuffers& work, const PassOptions& options, RecordProgress* progress,
                        const RecordHooks& hooks, RecordOutcome& outcome)
{
    const auto fail_in = [&](std::size_t k, const PhaseOutcome& result) {
        if (folders.size() > 1 || !outcome.failed_channels.empty()) outcome.channel = fs::path(folders[k]).filename().string();
        return result;
    };
    std::vector<bool> failed_alone(folders.size(), false);
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (progress) {
            progress->samples_done.store(0);
            progress->samples_total.store(job.found.count);
        }
        PhaseOutcome result = run_channel(runs[k], job, folders[k], work.channel_stores[k], work, options, outcome,
                                        job.found.channels[k]);
        if (!failed(result)) continue;
        if (!fails_channel_alone(result)) return fail_in(k, result);
        discard_run(runs[k], work.channel_stores[k]);
        outcome.failed_channels.push_back({fs::path(folders[k]).filename().string(), result});
        failed_alone[k] = true;
    }
    if (outcome.channels.empty() && !outcome.failed_channels.empty()) return first_channel_failure(job.found, outcome);
    move_unfailed_forward(failed_alone, runs, work.channel_stores, folders);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        PhaseOutcome checked = check_results(runs[k]);
        if (failed(checked)) return fail_in(k, checked);
    }
    if (hooks.staged) hooks.staged(runs.empty() ? nullptr : runs.front().place.temporaries);
    std::size_t failed_at = 0;
    PhaseOutcome committed = commit_runs_together(runs, failed_at, hooks.mid_commit);
    if (failed(committed)) return fail_in(failed_at, committed);
    return {};
}

// The record's folder made if missing, then held against every other run
// until the record is done.
PhaseOutcome lock_record_folder(const std::string& folder, FolderLock& lock, void (*folder_busy)())
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        PhaseOutcome outcome;
        outcome.failure = RunFailure::cannot_make_folder;
        outcome.file = folder;
        outcome.error = ec;
        return outcome;
    }
    bool made = false;
    const int error = lock.acquire(folder, made, folder_busy);
    if (error == 0) return {};
    PhaseOutcome outcome;
    outcome.failure = RunFailure::cannot_create;
    outcome.file = (fs::path(folder) / folder_lock_name).string();
    outcome.error = std::error_code(error, std::generic_category());
    return outcome;
}

// The channels whose column held a field that is not a number are set
// aside, with their folders and stores, behind those that run; every
// channel failing is the record's failure, the first one's.
PhaseOutcome set_aside_failed_channels(StrictRecord& found, std::vector<std::string>& folders,
                                     std::vector<RecordStore>& stores, RecordOutcome& outcome)
{
    std::vector<bool> failed(found.channels.size(), false);
    for (std::size_t k = 0; k < found.channels.size(); ++k) {
        if (found.channel_problems[k].kind == RecordProblemKind::none) continue;
        PhaseOutcome fault;
        fault.failure = RunFailure::record_problem;
        fault.problem = found.channel_problems[k];
        outcome.failed_channels.push_back({fs::path(folders[k]).filename().string(), fault});
        failed[k] = true;
    }
    if (move_unfailed_forward(failed, found.channels, stores, folders) > 0) return {};
    return first_channel_failure(found, outcome);
}

// A last line cut off mid-write, which the read dropped.
void note_cut_off_line(const StrictRecord& found, std::vector<std::string>& warnings)
{
    if (found.cut_off_line == 0) return;
    warnings.push_back(format_text("line %llu ('%s') has %llu of %d fields and no line break, as an acquisition "
                                   "stopped mid-write leaves it: dropped",
                                   static_cast<unsigned long long>(found.cut_off_line), found.cut_off_text.c_str(),
                                   static_cast<unsigned long long>(found.cut_off_fields), found.columns));
}

PhaseOutcome run_phases(const std::string& record, const std::string& folder, const RecordChoices& settings,
                      RecordBuffers& work, std::vector<RunState>& runs, const PassOptions& options,
                      RecordProgress* progress, TemporaryFiles* temporaries, const RunDescription* description,
                      const RecordHooks& hooks, FolderLock& lock, RecordOutcome& outcome)
{
    const std::string started = utc_now_text();
    StrictRecord found;
    FileIdentity identity;
    Sha256 digest;
    StrictReadOptions reading = read_options(settings);
    if (description) reading.digest = &digest;
    PhaseOutcome result = read_record_strictly(record, reading, work.channel_stores, found, identity);
    std::vector<std::string> folders;
    if (!failed(result)) result = channel_folders(folder, found, folders);
    if (!failed(result)) result = set_aside_failed_channels(found, folders, work.channel_stores, outcome);
    if (!failed(result)) note_cut_off_line(found, outcome.warnings);
    // Without a rate, the record's own, which cannot be below itself.
    const bool own_rate = settings.resample_rate == 0;
    double rate = settings.resample_rate;
    if (!failed(result) && settings.resampling == Resampling::linear) {
        if (own_rate) rate = own_resampling_rate(found);
        result = check_resampling(found, rate, settings.allow_downsampling || own_rate);
    }
    if (!failed(result)) result = lock_record_folder(folder, lock, hooks.folder_busy);
    if (failed(result)) return result;
    note_stated_rate(found, outcome.warnings);
    note_rate_source(found, settings, outcome);
    runs.assign(folders.size(), channel_run(settings, temporaries));
    RunDescription described;
    if (description) {
        described = describe_record(*description, record, found.bytes_read, digest.finish_hex(), started);
        if (settings.resampling == Resampling::linear) described.resample_rate = rate;  // the record's own, when none was given
        described.rate_from = outcome.rate_from;
        described.remove_offset_pre_event = settings.offset_removal.kind == OffsetRemoval::pre_event;
        if (settings.offset_removal.kind == OffsetRemoval::first_seconds)
            described.remove_offset_s = settings.offset_removal.seconds;
    }
    return run_channels(runs, RecordShared{record, settings, found, identity, rate, description ? &described : nullptr},
                        folders, work, options, progress, hooks, outcome);
}

bool is_kept_in_folder_name(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Leaves the failure in the record's folder, for a summary rebuilt from the
// folders. Not when the batch is being interrupted, which is why the record
// failed: it is to leave no trace. True when the record was written.
bool record_failure(const std::string& record, const std::string& folder, const RunDescription& description,
                    const RecordOutcome& outcome, const RecordHooks& hooks, TemporaryFiles* temporaries)
{
    FailureRecord failure;
    failure.program = description.program;
    failure.command_line = description.command_line;
    failure.failed_utc = utc_now_text();
    failure.record = absolute_path_text(record);
    failure.channel = outcome.channel;
    failure.message = hooks.failure_message ? hooks.failure_message(record, outcome) : std::string();
    if (!temporaries) return write_failure_record(folder, failure) == 0;
    Hold held(temporaries->lock);
    return !temporaries->closed && write_failure_record(folder, failure) == 0;
}

// Each channel that failed alone leaves its failure in its folder, as a
// record does, for a summary rebuilt from the folders; one that ran
// removes what an earlier failure left.
void record_channel_failures(const std::string& record, const std::string& folder, const RunDescription& description,
                             const RecordOutcome& outcome, const RecordHooks& hooks, TemporaryFiles* temporaries)
{
    for (const ChannelResult& channel : outcome.channels) remove_failure_record(channel.folder);
    for (const ChannelFailure& channel : outcome.failed_channels) {
        const std::string place = (fs::path(folder) / channel.channel).string();
        std::error_code ignored;
        fs::create_directories(place, ignored);
        record_failure(record, place, description, channel_failure_outcome(channel), hooks, temporaries);
    }
}

}  // namespace

std::vector<std::string> result_file_names(const RecordChoices& settings, const std::string& record)
{
    std::vector<std::string> names(std::begin(spectrum_file_names), std::end(spectrum_file_names));
    names.insert(names.end(), {spectrum_table_name, run_json_name});
    names.push_back(fatigue_file_name(settings.damp, settings.b));
    if (settings.resampling == Resampling::linear) names.push_back(resampled_file_name(record));
    return names;
}

ResultPlaces result_places(const std::string& record, const std::string& folder, const RecordChoices& settings)
{
    ResultPlaces places;
    std::error_code ignored;
    StrictRecord found;
    if (fs::is_regular_file(record, ignored)) {
        if (std::FILE* stream = std::fopen(record.c_str(), "rb")) {
            found = read_record_channels(stream, read_options(settings));
            std::fclose(stream);
        }
    }
    std::vector<std::string> channels;
    if (value_columns(found) > 1 && failed(channel_folders(folder, found, channels))) channels.clear();
    places.folders.push_back(folder);
    places.folders.insert(places.folders.end(), channels.begin(), channels.end());
    places.files.push_back((fs::path(folder) / folder_lock_name).string());
    places.files.push_back((fs::path(folder) / failure_record_name).string());
    for (const std::string& place : channels.empty() ? std::vector<std::string>{folder} : channels)
        for (const std::string& name : result_file_names(settings, record))
            places.files.push_back((fs::path(place) / name).string());
    return places;
}

std::string channel_folder_name(const RecordChannel& channel)
{
    if (channel.name.empty()) return "col" + std::to_string(channel.column);
    std::string name = channel.name;
    for (char& c : name)
        if (!is_kept_in_folder_name(c)) c = '_';
    // "." and ".." name folders that exist already.
    if (name.find_first_not_of('.') == std::string::npos) name.assign(name.size(), '_');
    return name;
}

RecordOutcome run_record(const std::string& record, const std::string& folder, const RecordChoices& settings,
                         RecordBuffers& work, int threads, RecordProgress* progress, TemporaryFiles* temporaries,
                         bool folder_made, const RunDescription* description, const RecordHooks& hooks)
{
    std::error_code ignored;
    const bool folder_was_there = !folder_made && fs::exists(fs::symlink_status(folder, ignored));
    PassOptions options;
    options.threads = threads;
    if (progress) options.samples_done = &progress->samples_done;

    RecordOutcome outcome;
    outcome.resampling = settings.resampling == Resampling::linear;
    std::vector<RunState> runs;
    FolderLock own_lock;
    FolderLock& lock = progress ? progress->folder_lock : own_lock;
    try {
        outcome.run = run_phases(record, folder, settings, work, runs, options, progress, temporaries, description,
                                 hooks, lock, outcome);
    } catch (const std::bad_alloc&) {
        outcome.run.failure = RunFailure::out_of_memory;
    }
    if (!failed(outcome.run)) {
        if (description) {
            remove_failure_record(folder);
            record_channel_failures(record, folder, *description, outcome, hooks, temporaries);
        }
        lock.release();
        return outcome;
    }
    outcome.channels.clear();
    for (std::size_t k = 0; k < runs.size(); ++k) discard_run(runs[k], work.channel_stores[k]);
    for (RecordStore& store : work.channel_stores) close_store(store);
    close_store(work.resampled);
    const bool recorded = description && record_failure(record, folder, *description, outcome, hooks, temporaries);
    lock.release();
    if (recorded) return outcome;
    // The record's folder, made for its channels' folders, goes with them.
    if (!folder_was_there) fs::remove(folder, ignored);
    return outcome;
}

}  // namespace tarvelin
