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

template <class T>
ordered_json or_null(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

const char* algorithm_text(Algorithm algorithm)
{
    return algorithm == Algorithm::kelly_richman ? "kelly-richman" : "smallwood";
}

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
    return "";
}

ordered_json record_part(const RunDescription& d, const RunSettings& s)
{
    ordered_json record;
    record["path"] = table_text(d.record_path);
    record["size_bytes"] = d.size_bytes;
    record["sha256"] = d.sha256;
    record["samples"] = s.total_samples;
    record["sample_rate_hz"] = s.sr;
    record["sample_rate_from"] = d.rate_from;
    // As srs.out gives it: the sample count times the step.
    record["duration_s"] = s.total_samples * s.dt;
    record["first_time_s"] = s.t_start;
    record["last_time_s"] = s.t_end;
    record["channel"] = or_null(d.channel);
    if (d.unit) record["unit"] = *d.unit;
    return record;
}

ordered_json settings_part(const RunDescription& d, const RunSettings& s, const OscillatorBank& bank)
{
    const GridDescription& g = d.grid;
    ordered_json settings;
    settings["algorithm"] = algorithm_text(s.algorithm);
    settings["damping_ratio"] = s.damp;
    settings["q"] = d.q_given ? *d.q_given : amplification(s.damp);
    settings["b"] = s.b;
    settings["grid"] = grid_kind_text(g.kind);
    settings["octave_fraction"] = g.kind == GridDescription::octave ? ordered_json(g.octave_fraction) : nullptr;
    settings["bandwidth_hz"] = g.kind == GridDescription::bandwidth ? ordered_json(g.bandwidth_hz) : nullptr;
    settings["start_hz"] = bank.channel_count > 0 ? ordered_json(bank.fn[0]) : nullptr;
    settings["stop_hz"] = or_null(g.stop_hz);
    settings["frequencies"] = bank.channel_count;
    settings["frequencies_file"] = g.kind == GridDescription::list ? ordered_json(g.list_file) : nullptr;
    settings["resample_rate_hz"] = or_null(d.resample_rate);
    settings["units"] = d.units;
    // Only with --points-per-cycle, so that other runs' documents stay as they were.
    if (d.upsampling) {
        settings["points_per_cycle"] = d.upsampling->points_per_cycle;
        settings["upsampling_factor"] = d.upsampling->factor;
        settings["upsampled_rate_hz"] = d.upsampling->rate_hz;
    }
    settings["remove_offset"] = d.remove_offset_pre_event ? ordered_json("pre-event") : or_null(d.remove_offset_s);
    return settings;
}

ordered_json results_part(const OscillatorBank& bank)
{
    const SignedPeaks peaks = signed_peaks(bank);
    ordered_json results;
    results["peak_pos_g"] = peaks.pos;
    results["peak_pos_fn_hz"] = peaks.pos_fn;
    results["peak_neg_g"] = peaks.neg;
    results["peak_neg_fn_hz"] = peaks.neg_fn;
    return results;
}

// null without a requirement; the breakpoints go with the verdict so that
// a report can draw the requirement from the results alone.
ordered_json requirement_part(const RequirementCheck* check)
{
    if (!check) return nullptr;
    ordered_json points = ordered_json::array();
    for (const RequirementPoint& p : check->requirement->points) points.push_back({p.freq_hz, p.level_g});
    const RequirementVerdict& v = check->verdict;
    ordered_json requirement;
    requirement["file"] = table_text(absolute_path_text(check->requirement->file));
    requirement["points"] = points;
    requirement["tolerance_db"] = {check->tolerance.low_db, check->tolerance.high_db};
    // A margin of -inf (a spectrum of zero) has no JSON number: null, and the verdict says fail.
    requirement["worst_low_margin_db"] = v.worst_low_db && std::isfinite(*v.worst_low_db) ? ordered_json(*v.worst_low_db) : nullptr;
    requirement["worst_high_margin_db"] = v.worst_high_db && std::isfinite(*v.worst_high_db) ? ordered_json(*v.worst_high_db) : nullptr;
    requirement["checked_from_hz"] = or_null(v.checked_from_hz);
    requirement["checked_to_hz"] = or_null(v.checked_to_hz);
    requirement["verdict"] = verdict_word(v.verdict);
    return requirement;
}

ordered_json quality_part(const std::optional<RunQuality>& quality)
{
    if (!quality) return nullptr;
    ordered_json checks = ordered_json::array();
    ordered_json raised = ordered_json::array();
    for (const QualityFigure& c : quality->checks) {
        ordered_json check;
        check["name"] = c.name;
        check["raised"] = c.raised;
        check["figure"] = c.figure && std::isfinite(*c.figure) ? ordered_json(*c.figure) : nullptr;
        check["threshold"] = c.threshold;
        check["raised_when"] = c.raised_when;
        checks.push_back(check);
        if (c.raised) raised.push_back(c.name);
    }
    ordered_json part;
    part["raised"] = raised;
    part["checks"] = checks;
    part["offset_removed_g"] = or_null(quality->offset_removed_g);
    part["offset_samples"] = quality->offset_removed_g ? ordered_json(quality->offset_samples) : nullptr;
    part["peak_g"] = quality->peak_g;
    part["pre_event_samples"] = quality->pre_event_samples;
    part["pre_event_mean_g"] = quality->pre_event_mean_g;
    part["tail_mean_g"] = quality->tail_mean_g;
    part["velocity_change_over_tail_m_s"] = quality->velocity_change_over_tail_m_s;
    part["peak_velocity_m_s"] = quality->peak_velocity_m_s;
    part["event_duration_s"] = quality->event_duration_s;
    part["sign_compared_hz"] = quality->sign_compared_from_hz
                                   ? ordered_json({*quality->sign_compared_from_hz, *quality->sign_compared_to_hz})
                                   : ordered_json(nullptr);
    return part;
}

}  // namespace

SignedPeaks signed_peaks(const OscillatorBank& bank)
{
    SignedPeaks peaks;
    for (int m = 0; m < bank.channel_count; ++m) {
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
    return ec ? path : absolute.string();
}

std::string utc_now_text()
{
    using namespace std::chrono;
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

std::string run_json_text(const RunDescription& d, const RunSettings& s, const OscillatorBank& bank,
                          const RequirementCheck* check)
{
    ordered_json document;
    document["program"] = d.program;
    document["version"] = TARVELIN_VERSION;
    document["command_line"] = d.command_line;
    document["started_utc"] = d.started_utc;
    document["title"] = or_null(d.title);
    document["record"] = record_part(d, s);
    document["settings"] = settings_part(d, s, bank);
    document["results"] = results_part(bank);
    document["requirement"] = requirement_part(check);
    document["quality"] = quality_part(d.quality);
    document["warnings"] = d.warnings;
    // Invalid UTF-8 in a file name is kept as replacement characters rather
    // than failing the record.
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

FileError write_run_json(OutputPlace& place, const RunDescription& description, const RunSettings& settings,
                         const OscillatorBank& bank, const RequirementCheck* check)
{
    OutputFile file;
    FileError error = create_output_file(file, place, run_json_name);
    if (error.kind != FileError::none) return error;
    const std::string text = run_json_text(description, settings, bank, check);
    std::fwrite(text.data(), 1, text.size(), file.stream);
    return close_output_file(file);
}

}  // namespace tarvelin
