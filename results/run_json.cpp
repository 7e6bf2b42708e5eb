/*
 * Builds run.json for one record and writes it into the run's output place. Each part of the
 * document (record, settings, results, requirement, coverage, quality, half-sine fit) is assembled
 * by its own helper into an ordered_json, so keys appear in the order they are set. Most optional
 * values are written as null rather than left out, so the key set stays the same across runs;
 * coverage, the upsampling settings, the fds block and unit appear only when present.
 * write_run_json creates the file through create_output_file and leaves every write failure to
 * close_output_file. describe_record turns the batch's shared description into one record's.
 */
#include "results/run_json.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "results/fatigue_file.h"
#include "results/table_text.h"

namespace tarvelin {

namespace {

using nlohmann::ordered_json;
namespace key = run_json_key;

// An empty optional becomes null, so the key is still written.
template <class T>
ordered_json or_null(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

const char* algorithm_text(Algorithm algorithm)
{
    // Any algorithm other than kelly_richman is written as "smallwood".
    return algorithm == Algorithm::kelly_richman ? "kelly-richman" : "smallwood";
}

ordered_json record_part(const RunDescription& d, const RunSettings& s)
{
    ordered_json record;
    record[key::path] = table_text(d.record_path);
    record[key::size_bytes] = d.size_bytes;
    record[key::sha256] = d.sha256;
    record[key::samples] = s.total_samples;
    record[key::sample_rate_hz] = s.sr;
    record[key::sample_rate_from] = d.rate_from;
    // As srs.out gives it: the sample count times the step.
    record[key::duration_s] = s.total_samples * s.dt;
    record[key::first_time_s] = s.t_start;
    record[key::last_time_s] = s.t_end;
    record[key::channel] = or_null(d.channel);
    // Unlike channel, which is null when absent, unit is left out entirely when unknown.
    if (d.unit) record[key::unit] = *d.unit;
    return record;
}

ordered_json settings_part(const RunDescription& d, const RunSettings& s, const OscillatorBank& bank)
{
    const GridDescription& g = d.grid;
    ordered_json settings;
    settings[key::algorithm] = algorithm_text(s.algorithm);
    settings[key::damping_ratio] = s.damp;
    // The Q the user gave is written as given; otherwise it is derived from the damping ratio.
    settings[key::q] = d.q_given ? *d.q_given : amplification(s.damp);
    settings[key::b] = s.b;
    settings[key::grid] = grid_kind_text(g.kind);
    // Each grid-specific setting is null for the other grid kinds, and start_hz is null for an
    // empty bank.
    settings[key::octave_fraction] = g.kind == GridDescription::octave ? ordered_json(g.octave_fraction) : nullptr;
    settings[key::bandwidth_hz] = g.kind == GridDescription::bandwidth ? ordered_json(g.bandwidth_hz) : nullptr;
    settings[key::start_hz] = bank.channel_count > 0 ? ordered_json(bank.fn[0]) : nullptr;
    settings[key::stop_hz] = or_null(g.stop_hz);
    settings[key::frequencies] = bank.channel_count;
    settings[key::frequencies_file] = g.kind == GridDescription::list ? ordered_json(g.list_file) : nullptr;
    settings[key::resample_rate_hz] = or_null(d.resample_rate);
    settings[key::units] = d.units;
    // Only with --points-per-cycle, so that other runs' documents stay as they were.
    if (d.upsampling) {
        settings[key::points_per_cycle] = d.upsampling->points_per_cycle;
        settings[key::upsampling_factor] = d.upsampling->factor;
        settings[key::upsampled_rate_hz] = d.upsampling->rate_hz;
    }
    // The "pre-event" choice takes precedence; otherwise the offset window in seconds, or null.
    settings[key::remove_offset] = d.remove_offset_pre_event ? ordered_json("pre-event") : or_null(d.remove_offset_s);
    // Only with the fatigue damage spectrum, likewise: its stress per metre
    // of z, Basquin's constant and exponent.
    if (s.spectra.fds) {
        ordered_json fds;
        fds[key::fds_k] = s.fds_k;
        fds[key::fds_c] = s.fds_c;
        // b appears here as well as at the settings level, so the fds block carries all of its own
        // constants.
        fds[key::b] = s.b;
        settings[key::fds] = fds;
    }
    return settings;
}

ordered_json results_part(const OscillatorBank& bank)
{
    const SignedPeaks peaks = signed_peaks(bank);
    ordered_json results;
    results[key::peak_pos_g] = peaks.pos;
    results[key::peak_pos_fn_hz] = peaks.pos_fn;
    results[key::peak_neg_g] = peaks.neg;
    results[key::peak_neg_fn_hz] = peaks.neg_fn;
    return results;
}

// null without a requirement; the breakpoints go with the verdict so that
// a report can draw the requirement from the results alone.
ordered_json requirement_part(const RequirementCheck* check)
{
    // check->requirement is dereferenced below, so the requirement must outlive the check that
    // points to it.
    if (!check) return nullptr;
    ordered_json points = ordered_json::array();
    // Each breakpoint becomes a two-element array [frequency in Hz, level in G].
    for (const RequirementPoint& p : check->requirement->points) points.push_back({p.freq_hz, p.level_g});
    const RequirementVerdict& v = check->verdict;
    ordered_json requirement;
    requirement[key::file] = table_text(absolute_path_text(check->requirement->file));
    requirement[key::points] = points;
    requirement[key::tolerance_db] = {check->tolerance.low_db, check->tolerance.high_db};
    // A margin of -inf (a spectrum of zero) has no JSON number: null, and the verdict says fail.
    requirement[key::worst_low_margin_db] = v.worst_low_db && std::isfinite(*v.worst_low_db) ? ordered_json(*v.worst_low_db) : nullptr;
    // The high margin follows the same rule: an infinite or NaN margin is written as null.
    requirement[key::worst_high_margin_db] = v.worst_high_db && std::isfinite(*v.worst_high_db) ? ordered_json(*v.worst_high_db) : nullptr;
    requirement[key::checked_from_hz] = or_null(v.checked_from_hz);
    requirement[key::checked_to_hz] = or_null(v.checked_to_hz);
    requirement[key::verdict] = verdict_word(v.verdict);
    return requirement;
}

ordered_json half_sine_part(const std::optional<HalfSineDescription>& fit)
{
    if (!fit) return nullptr;
    ordered_json part;
    part[key::amplitude_g] = fit->amplitude_g;
    // The amplitudes in other units are written only when they were computed.
    if (fit->amplitude_m_s2) part[key::amplitude_m_s2] = *fit->amplitude_m_s2;
    if (fit->amplitude_ft_s2) part[key::amplitude_ft_s2] = *fit->amplitude_ft_s2;
    part[key::duration_ms] = fit->duration_ms;
    part[key::delta_v_m_s] = fit->delta_v_m_s;
    part[key::max_overtest] = fit->max_overtest;
    part[key::max_overtest_hz] = fit->max_overtest_hz;
    return part;
}

ordered_json quality_part(const std::optional<RunQuality>& quality)
{
    if (!quality) return nullptr;
    ordered_json checks = ordered_json::array();
    ordered_json raised = ordered_json::array();
    for (const QualityFigure& c : quality->checks) {
        ordered_json check;
        check[key::name] = c.name;
        check[key::raised] = c.raised;
        // A figure that is missing, infinite or NaN becomes null; the check's name and raised flag
        // are still written.
        check[key::figure] = c.figure && std::isfinite(*c.figure) ? ordered_json(*c.figure) : nullptr;
        check[key::threshold] = c.threshold;
        check[key::raised_when] = c.raised_when;
        checks.push_back(check);
        // raised lists the names of raised checks in the same order as checks.
        if (c.raised) raised.push_back(c.name);
    }
    ordered_json part;
    part[key::raised] = raised;
    part[key::checks] = checks;
    part[key::offset_removed_g] = or_null(quality->offset_removed_g);
    // The sample count means something only when an offset was removed, so it is null otherwise.
    part[key::offset_samples] = quality->offset_removed_g ? ordered_json(quality->offset_samples) : nullptr;
    part[key::peak_g] = quality->peak_g;
    part[key::pre_event_samples] = quality->pre_event_samples;
    part[key::pre_event_mean_g] = quality->pre_event_mean_g;
    part[key::tail_mean_g] = quality->tail_mean_g;
    part[key::velocity_change_over_tail_m_s] = quality->velocity_change_over_tail_m_s;
    part[key::peak_velocity_m_s] = quality->peak_velocity_m_s;
    part[key::event_duration_s] = quality->event_duration_s;
    // The range is written as [from, to]; the upper bound is dereferenced without its own test, so
    // it must be set whenever from is.
    part[key::sign_compared_hz] = quality->sign_compared_from_hz
                                   ? ordered_json({*quality->sign_compared_from_hz, *quality->sign_compared_to_hz})
                                   : ordered_json(nullptr);
    return part;
}

}  // namespace

const char* grid_kind_text(GridDescription::Kind kind)
{
    switch (kind) {
    case GridDescription::octave:
        return "octave";
    case GridDescription::bandwidth:
        return "bandwidth";
    case GridDescription::list:
        return "list";
    }
    // A value outside the enum gives an empty string.
    return "";
}

SignedPeaks signed_peaks(const OscillatorBank& bank)
{
    SignedPeaks peaks;
    for (int m = 0; m < bank.channel_count; ++m) {
        // The first channel seeds both peaks. The strict comparisons keep the lowest frequency on
        // ties: pos_srs 3, 5, 5 gives 5 at fn[1].
        if (m == 0 || bank.pos_srs[m] > peaks.pos) {
            peaks.pos = bank.pos_srs[m];
            peaks.pos_fn = bank.fn[m];
        }
        if (m == 0 || bank.neg_srs[m] < peaks.neg) {
            peaks.neg = bank.neg_srs[m];
            peaks.neg_fn = bank.fn[m];
        }
    }
    return peaks;
}

std::string absolute_path_text(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // On failure the path is returned as given rather than failing the record.
    return ec ? path : absolute.string();
}

std::string utc_now_text()
{
    using namespace std::chrono;
    // Truncated to whole seconds before splitting into the day and the time since midnight, so the
    // seconds field never carries a fraction.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(now - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
}

// Only with a random test, so that other runs' documents stay as they
// were: the test and the worst ratios of the record's to the test's.
ordered_json coverage_part(const CoverageCheck& c)
{
    ordered_json coverage;
    coverage[key::test_psd] = table_text(absolute_path_text(c.test->psd.file));
    coverage[key::test_duration_s] = c.test->seconds;
    // An infinite or NaN ratio has no JSON number and becomes null; its frequency is still
    // written.
    const auto finite_or_null = [](double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); };
    coverage[key::worst_damage_ratio] = finite_or_null(c.worst_damage_ratio);
    coverage[key::worst_damage_fn_hz] = c.worst_damage_fn_hz;
    coverage[key::worst_ers_ratio] = finite_or_null(c.worst_ers_ratio);
    coverage[key::worst_ers_fn_hz] = c.worst_ers_fn_hz;
    coverage[key::verdict] = coverage_word(c.covered);
    return coverage;
}

std::string run_json_text(const RunDescription& d, const RunSettings& s, const OscillatorBank& bank,
                          const RequirementCheck* check, const CoverageCheck* coverage)
{
    ordered_json document;
    document[key::program] = d.program;
    document[key::version] = TARVELIN_VERSION;
    document[key::command_line] = d.command_line;
    document[key::started_utc] = d.started_utc;
    document[key::title] = or_null(d.title);
    document[key::record] = record_part(d, s);
    document[key::settings] = settings_part(d, s, bank);
    document[key::results] = results_part(bank);
    document[key::requirement] = requirement_part(check);
    // Coverage is added only for a random test, while requirement is always present, null without
    // one.
    if (coverage) document[key::coverage] = coverage_part(*coverage);
    document[key::quality] = quality_part(d.quality);
    document[key::half_sine] = half_sine_part(d.half_sine);
    document[key::warnings] = d.warnings;
    // Invalid UTF-8 in a file name is kept as replacement characters rather
    // than failing the record.
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

FileError write_run_json(OutputPlace& place, const RunDescription& description, const RunSettings& settings,
                         const OscillatorBank& bank, const RequirementCheck* check, const CoverageCheck* coverage)
{
    OutputFile file;
    // On failure nothing is written and the caller gets the creation error.
    FileError error = create_output_file(file, place, run_json_name);
    if (error.kind != FileError::none) return error;
    const std::string text = run_json_text(description, settings, bank, check, coverage);
    // The write's result is not checked here; close_output_file reports any write that failed
    // since the file was created.
    std::fwrite(text.data(), 1, text.size(), file.stream);
    return close_output_file(file);
}

RunDescription describe_record(const RunDescription& batch, const std::string& record, std::uint64_t size_bytes,
                               const std::string& sha256, const std::string& started_utc)
{
    // Everything shared by the batch is copied, and only the per-record fields are replaced, the
    // record's path made absolute.
    RunDescription d = batch;
    d.record_path = absolute_path_text(record);
    d.size_bytes = size_bytes;
    d.sha256 = sha256;
    d.started_utc = started_utc;
    return d;
}

}  // namespace tarvelin
