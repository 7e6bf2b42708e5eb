#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/run_settings.h"
#include "engine/oscillator_bank.h"
#include "results/output_file.h"
#include "results/coverage_check.h"
#include "results/requirement_check.h"

namespace tarvelin {

// run.json: what produced a record's results, enough to run them again and
// to tell two runs apart, written beside the results and in their set.
inline constexpr const char* run_json_name = "run.json";

// run.json's names, one constant per key, for the writer below and the
// modules that read run.json back (the campaign's summary and report): a key
// renamed here is renamed for all of them.
namespace run_json_key {
inline constexpr const char* algorithm = "algorithm";
inline constexpr const char* amplitude_ft_s2 = "amplitude_ft_s2";
inline constexpr const char* amplitude_g = "amplitude_g";
inline constexpr const char* amplitude_m_s2 = "amplitude_m_s2";
inline constexpr const char* b = "b";
inline constexpr const char* bandwidth_hz = "bandwidth_hz";
inline constexpr const char* channel = "channel";
inline constexpr const char* checked_from_hz = "checked_from_hz";
inline constexpr const char* checked_to_hz = "checked_to_hz";
inline constexpr const char* checks = "checks";
inline constexpr const char* command_line = "command_line";
inline constexpr const char* damping_ratio = "damping_ratio";
inline constexpr const char* delta_v_m_s = "delta_v_m_s";
inline constexpr const char* duration_ms = "duration_ms";
inline constexpr const char* duration_s = "duration_s";
inline constexpr const char* event_duration_s = "event_duration_s";
inline constexpr const char* fds = "fds";
inline constexpr const char* fds_k = "k";
inline constexpr const char* fds_c = "c";
inline constexpr const char* coverage = "coverage";
inline constexpr const char* test_psd = "test_psd";
inline constexpr const char* test_duration_s = "test_duration_s";
inline constexpr const char* worst_damage_ratio = "worst_damage_ratio";
inline constexpr const char* worst_damage_fn_hz = "worst_damage_fn_hz";
inline constexpr const char* worst_ers_ratio = "worst_ers_ratio";
inline constexpr const char* worst_ers_fn_hz = "worst_ers_fn_hz";
inline constexpr const char* figure = "figure";
inline constexpr const char* file = "file";
inline constexpr const char* first_time_s = "first_time_s";
inline constexpr const char* frequencies = "frequencies";
inline constexpr const char* frequencies_file = "frequencies_file";
inline constexpr const char* grid = "grid";
inline constexpr const char* half_sine = "half_sine";
inline constexpr const char* last_time_s = "last_time_s";
inline constexpr const char* max_overtest = "max_overtest";
inline constexpr const char* max_overtest_hz = "max_overtest_hz";
inline constexpr const char* name = "name";
inline constexpr const char* octave_fraction = "octave_fraction";
inline constexpr const char* offset_removed_g = "offset_removed_g";
inline constexpr const char* offset_samples = "offset_samples";
inline constexpr const char* path = "path";
inline constexpr const char* peak_g = "peak_g";
inline constexpr const char* peak_neg_fn_hz = "peak_neg_fn_hz";
inline constexpr const char* peak_neg_g = "peak_neg_g";
inline constexpr const char* peak_pos_fn_hz = "peak_pos_fn_hz";
inline constexpr const char* peak_pos_g = "peak_pos_g";
inline constexpr const char* peak_velocity_m_s = "peak_velocity_m_s";
inline constexpr const char* points = "points";
inline constexpr const char* points_per_cycle = "points_per_cycle";
inline constexpr const char* pre_event_mean_g = "pre_event_mean_g";
inline constexpr const char* pre_event_samples = "pre_event_samples";
inline constexpr const char* program = "program";
inline constexpr const char* q = "q";
inline constexpr const char* quality = "quality";
inline constexpr const char* raised = "raised";
inline constexpr const char* raised_when = "raised_when";
inline constexpr const char* record = "record";
inline constexpr const char* remove_offset = "remove_offset";
inline constexpr const char* requirement = "requirement";
inline constexpr const char* resample_rate_hz = "resample_rate_hz";
inline constexpr const char* results = "results";
inline constexpr const char* sample_rate_from = "sample_rate_from";
inline constexpr const char* sample_rate_hz = "sample_rate_hz";
inline constexpr const char* samples = "samples";
inline constexpr const char* settings = "settings";
inline constexpr const char* sha256 = "sha256";
inline constexpr const char* sign_compared_hz = "sign_compared_hz";
inline constexpr const char* size_bytes = "size_bytes";
inline constexpr const char* start_hz = "start_hz";
inline constexpr const char* started_utc = "started_utc";
inline constexpr const char* stop_hz = "stop_hz";
inline constexpr const char* tail_mean_g = "tail_mean_g";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* title = "title";
inline constexpr const char* tolerance_db = "tolerance_db";
inline constexpr const char* unit = "unit";
inline constexpr const char* units = "units";
inline constexpr const char* upsampled_rate_hz = "upsampled_rate_hz";
inline constexpr const char* upsampling_factor = "upsampling_factor";
inline constexpr const char* velocity_change_over_tail_m_s = "velocity_change_over_tail_m_s";
inline constexpr const char* verdict = "verdict";
inline constexpr const char* version = "version";
inline constexpr const char* warnings = "warnings";
inline constexpr const char* worst_high_margin_db = "worst_high_margin_db";
inline constexpr const char* worst_low_margin_db = "worst_low_margin_db";
}  // namespace run_json_key

// The equivalent half-sine fitted to a channel's pseudo-velocity spectrum:
// its amplitude in G (and in the record's unit when not G), its duration,
// its velocity change 2AT/pi and its largest over-test and where.
struct HalfSineDescription {
    double amplitude_g = 0.0;
    std::optional<double> amplitude_m_s2;
    std::optional<double> amplitude_ft_s2;
    double duration_ms = 0.0;
    double delta_v_m_s = 0.0;
    double max_overtest = 1.0;
    double max_overtest_hz = 0.0;
};

// How the natural frequencies were chosen. Octave: 1/octave_fraction
// octave steps from start; bandwidth: constant steps of bandwidth_hz; list:
// the frequencies of list_file. stop: the stop asked for, if any.
struct GridDescription {
    enum Kind { octave, bandwidth, list };
    Kind kind = octave;
    int octave_fraction = 12;
    double bandwidth_hz = 0.0;
    std::optional<double> stop_hz;
    std::string list_file;
};

// The grid's kind as run.json's "grid" setting names it: "octave",
// "bandwidth" or "list".
const char* grid_kind_text(GridDescription::Kind kind);

// --points-per-cycle: the samples per cycle asked for at the grid's highest
// frequency, the whole factor the record was upsampled by and the rate the
// passes stepped at.
struct UpsamplingDescription {
    double points_per_cycle = 0.0;
    int factor = 1;
    double rate_hz = 0.0;
};

// One quality check of a channel as run.json records it.
struct QualityFigure {
    std::string name;
    bool raised = false;
    std::optional<double> figure;  // null where there was nothing to measure
    double threshold = 0.0;
    std::string raised_when;       // "figure > threshold" and the like
};

// A channel's quality checks and what they measured, the accelerations in
// G, the velocities in m/s.
struct RunQuality {
    std::vector<QualityFigure> checks;
    std::optional<double> offset_removed_g;  // with --remove-offset
    std::uint64_t offset_samples = 0;        // the samples it is the mean of
    double peak_g = 0.0;
    std::uint64_t pre_event_samples = 0;
    double pre_event_mean_g = 0.0;
    double tail_mean_g = 0.0;
    double velocity_change_over_tail_m_s = 0.0;
    double peak_velocity_m_s = 0.0;
    double event_duration_s = 0.0;
    std::optional<double> sign_compared_from_hz;  // where the SRS's signs were compared
    std::optional<double> sign_compared_to_hz;
};

// What the run's settings do not hold: the command, the record as a file,
// the channel and anything the run warned of.
struct RunDescription {
    std::string program;
    std::vector<std::string> command_line;  // the arguments after the program's name, as given
    std::string started_utc;                // ISO 8601, to the second
    std::optional<std::string> title;       // the test's or article's name, when given
    std::string record_path;                // absolute
    std::optional<std::string> channel;     // none for a record of one channel
    std::string units = "G";
    std::optional<std::string> unit;        // the channel's values' unit as read (g, m/s2, ft/s2)
    std::uint64_t size_bytes = 0;
    std::string sha256;
    std::optional<double> q_given;  // Q as the user gave it, when given as Q
    GridDescription grid;
    std::optional<double> resample_rate;  // samples/s, when resampled
    std::optional<UpsamplingDescription> upsampling;
    // What gave the sample rate: "time column" (steps within 5 %), "time
    // stamps as printed", "--sample-rate" or "--resample".
    std::string rate_from = "time column";
    // --remove-offset: the seconds, or the pre-event part; neither without it.
    std::optional<double> remove_offset_s;
    bool remove_offset_pre_event = false;
    std::optional<RunQuality> quality;  // null in a run.json of a run without checks
    std::optional<HalfSineDescription> half_sine;  // with --fit-half-sine
    std::vector<std::string> warnings;
};

// The largest positive and the most negative peak response over the grid
// (the first channel to reach each) and where they occur.
struct SignedPeaks {
    double pos = 0.0;
    double pos_fn = 0.0;
    double neg = 0.0;
    double neg_fn = 0.0;
};

SignedPeaks signed_peaks(const OscillatorBank& bank);

// A path as run.json and the campaign's summary name records and folders:
// absolute, or as given where it cannot be made so.
std::string absolute_path_text(const std::string& path);

// The current time as ISO 8601 UTC: "2026-12-13T00:55:12Z".
std::string utc_now_text();

// The document's text: an object with program, version, command_line,
// started_utc, title (null without one), record, settings, results,
// requirement (null without one: else its file, points, tolerance_db, worst
// margins, the checked range and verdict), quality (the checks, each with
// its name, whether it was raised, its figure and threshold; the names
// raised; the offset removed and the figures measured), half_sine (null
// without a fit) and warnings. Paths that are not
// UTF-8 are escaped as table_text does. Numbers are JSON
// numbers that read back as the same doubles; a value that does not apply
// is null.
std::string run_json_text(const RunDescription& description, const RunSettings& settings,
                          const OscillatorBank& bank, const RequirementCheck* check = nullptr,
                          const CoverageCheck* coverage = nullptr);

// Creates run.json in the place (staged with the record's other files),
// writes it and closes it.
FileError write_run_json(OutputPlace& place, const RunDescription& description, const RunSettings& settings,
                         const OscillatorBank& bank, const RequirementCheck* check = nullptr,
                         const CoverageCheck* coverage = nullptr);

// The batch's description completed for one record once it is read: its
// absolute path, the size and digest of the bytes read and when its run
// started. Each channel adds its name and warnings.
RunDescription describe_record(const RunDescription& batch, const std::string& record, std::uint64_t size_bytes,
                               const std::string& sha256, const std::string& started_utc);

}  // namespace tarvelin
