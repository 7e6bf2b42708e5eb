#include "batch/report.h"

#include <algorithm>

#include "batch/shown_name.h"
#include "engine/frequency_grid.h"
#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

// "<what> <file>: <the system's reason>", the file left out when it is the
// record itself, which the line names already.
std::string with_reason(const char* what, const RunOutcome& outcome)
{
    std::string text = what;
    if (!outcome.file.empty()) {
        text += ' ';
        text += shown_name(outcome.file, Quotes::when_escaped);
    }
    if (outcome.error) text += ": " + outcome.error.message();
    return text;
}

std::string in_quotes(std::string_view text) { return shown_name(text, Quotes::always); }

const char* separator_name(char separator)
{
    switch (separator) {
    case ',':
        return "commas";
    case ';':
        return "semicolons";
    }
    return "blanks";
}

std::string fields_text(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " field" : " fields");
}

// What a sample line must have, and the line that set it.
std::string expected_fields(const RecordProblem& p)
{
    std::string text = "expected " + fields_text(p.expected) + " separated by " + separator_name(p.separator);
    if (p.expected_line > 0) text += " as on line " + std::to_string(p.expected_line);
    return text;
}

// "column 3 ('az')", the name left out when the column has none.
std::string column_text(const RecordProblem& p)
{
    std::string text = "column " + std::to_string(p.column);
    if (!p.name.empty()) text += " (" + in_quotes(p.name) + ")";
    return text;
}

std::string problem_reason(const RecordProblem& p, bool resampling)
{
    const std::string column = " (column " + std::to_string(p.column) + ")";
    switch (p.kind) {
    case RecordProblemKind::none:
        break;
    case RecordProblemKind::not_a_number:
        return in_quotes(p.text) + " is not a number" + column +
               (p.decimal_comma_reads_it ? "; a decimal comma needs --decimal-comma" : "");
    case RecordProblemKind::out_of_range:
        return in_quotes(p.text) + " is beyond the range of a double" + column;
    case RecordProblemKind::field_count:
        return in_quotes(p.text) + " has " + fields_text(p.count) + ", " + expected_fields(p);
    case RecordProblemKind::time_without_value:
        return in_quotes(p.text) + " is a time without a value (" + expected_fields(p) + ")";
    case RecordProblemKind::time_goes_back:
        return format_text("time %g does not follow %g (times must ascend)", p.value, p.other);
    case RecordProblemKind::uneven_step:
        if (p.printed_unit > 0)
            return format_text("step %g s differs from %g s by more than 5 %%, and not every step lies within "
                               "%g s (one unit of the time stamps' last printed digit) of the mean step%s",
                               p.value, p.other, p.printed_unit,
                               resampling ? "" : " (--resample evens the steps; --sample-rate states the rate)");
        return format_text("step %g s differs from %g s by more than 5 %%%s", p.value, p.other,
                           resampling ? "" : " (--resample evens the steps)");
    case RecordProblemKind::line_too_long:
        return format_text("line longer than %llu characters", static_cast<unsigned long long>(p.count));
    case RecordProblemKind::no_samples:
        return "no samples (lines of a time and its values)";
    case RecordProblemKind::one_sample:
        return "only one sample; a record needs two";
    case RecordProblemKind::no_time_step:
        return format_text("no usable time step: the times go from %g to %g s", p.value, p.other);
    case RecordProblemKind::no_such_channel:
        return "no column " + in_quotes(p.text) + " to run as a channel";
    case RecordProblemKind::time_is_not_a_channel:
        return in_quotes(p.text) + " is the time column, not a channel";
    case RecordProblemKind::read_failed:
        return "cannot read: " + std::error_code(p.error, std::generic_category()).message();
    case RecordProblemKind::lone_carriage_return:
        return "a carriage return alone ends a line (classic Mac OS line ends), which is not read; lines must "
               "end with a line feed, or a carriage return and a line feed";
    case RecordProblemKind::unknown_unit:
        return "the unit " + in_quotes(p.text) + " of " + column_text(p) +
               " is not understood (g, m/s2 or ft/s2, the square also written ^2 or \xC2\xB2)";
    case RecordProblemKind::units_disagree:
        return "the header gives " + column_text(p) + " in " + in_quotes(p.text) + ", --units in " +
               in_quotes(p.other_text);
    case RecordProblemKind::storage_failed:
        return "the record could not be kept in temporary storage: " +
               std::error_code(p.error, std::generic_category()).message();
    }
    return {};
}

std::string stop_warning(double stop, double end_hz, bool complete)
{
    return format_text("--stop=%s is beyond this record's grid, which ends at %g Hz (%s)",
                       shortest_text(stop).c_str(), end_hz,
                       complete ? "the first frequency above an eighth of the sample rate"
                                : "the most frequencies a grid holds");
}

std::string beyond_half_rate_warning(double stop, double top, double half_rate)
{
    return format_text("--stop=%s is beyond this record's grid, which ends at %g Hz (its last frequency not "
                       "above half the sample rate, %g Hz)",
                       shortest_text(stop).c_str(), top, half_rate);
}

}  // namespace

std::vector<std::string> grid_warnings(const PreparedGrid& grid, std::optional<double> stop)
{
    std::vector<std::string> warnings;
    switch (grid.limit) {
    case PreparedGrid::none:
        break;
    case PreparedGrid::stop_beyond_end:
        warnings.push_back(stop_warning(*stop, grid.end_hz, grid.complete));
        break;
    case PreparedGrid::stop_beyond_half_rate:
        warnings.push_back(beyond_half_rate_warning(*stop, grid.end_hz, grid.half_rate));
        break;
    case PreparedGrid::full:
        // As the interactive program words it.
        warnings.push_back(
            format_text("the frequency grid is full at %d frequencies, up to %g Hz", max_channels, grid.end_hz));
        break;
    }
    const int count = grid.count;
    if (count < 3) warnings.push_back(format_text("the grid has only %d frequenc%s", count, count == 1 ? "y" : "ies"));
    return warnings;
}

std::string sparse_top_warning(const OscillatorBank& bank, double record_rate, double run_rate)
{
    const double top = bank.fn[bank.channel_count - 1];
    const double points = run_rate / top;
    return format_text("the grid reaches %g Hz, above an eighth of the sample rate (%g samples/s): %.3g samples "
                       "per cycle there%s, so its absolute spectrum may read up to %.3g %% low",
                       top, record_rate, points, run_rate > record_rate ? " after upsampling" : "",
                       100 * expected_peak_error(points));
}

std::string verdict_text(const RequirementVerdict& verdict)
{
    const char* word = verdict_word(verdict.verdict);
    if (!verdict.worst_low_db) return format_text("requirement %s (no natural frequency in its range)", word);
    if (verdict.verdict == Verdict::incomplete)
        return format_text("requirement %s (checked %g-%g Hz of %g-%g Hz)", word, *verdict.checked_from_hz,
                           *verdict.checked_to_hz, verdict.required_from_hz, verdict.required_to_hz);
    return format_text("requirement %s (margins %+.2f to %+.2f dB)", word, *verdict.worst_low_db,
                       *verdict.worst_high_db);
}

std::string summary_line(const std::string& record, const ChannelResult& channel,
                         const std::vector<std::string>& warnings, const std::string& rate_note)
{
    const SpectrumPeak& peak = channel.peak;
    std::string line = shown_name(record, Quotes::when_escaped) + ": " +
                       shown_name(channel.folder, Quotes::when_escaped) + ": " +
                       format_text("%d frequencies, peak %.4g G at %.4g Hz", peak.channel_count, peak.peak, peak.fn);
    if (!rate_note.empty()) line += ", " + rate_note;
    if (channel.verdict) line += ", " + verdict_text(*channel.verdict);
    if (channel.coverage)
        line += format_text(", %s by the test (worst damage ratio %.3g, ERS ratio %.3g)",
                            channel.coverage->covered ? "covered" : "not covered",
                            channel.coverage->worst_damage_ratio, channel.coverage->worst_ers_ratio);
    for (const std::string& warning : warnings) line += "; warning: " + warning;
    for (const std::string& warning : channel.warnings) line += "; warning: " + warning;
    return line;
}

std::string warning_line(const std::string& record, const std::string& warning)
{
    return "tarvelin-batch: " + shown_name(record, Quotes::when_escaped) + ": warning: " + warning;
}

namespace {

std::string percent(double fraction) { return format_text("%.3g %%", 100 * fraction); }

std::string clipping_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    const SampleExtremes& e = quality.survey.extremes;
    const bool at_max = e.max > 0 && e.max >= clipping_level * e.peak && static_cast<double>(e.max_run) == *check.figure;
    return format_text("clipping: %.0f samples in a row at the channel's %s value, %.6g G (%.0f or more)",
                       *check.figure, at_max ? "largest" : "smallest", at_max ? e.max : e.min, check.threshold);
}

std::string sign_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    const std::string factor =
        *check.figure > 0 ? format_text("by a factor of %.3g or more", 1 / *check.figure) : std::string("wholly, one being zero,");
    return "sign asymmetry: the positive and negative SRS differ " + factor +
           format_text(" at %g-%g Hz, every natural frequency of the grid's lowest octave whose period is at least "
                       "twice the event's %.3g s (more than %g): the classic sign of a zero shift",
                       quality.sign.from_hz, quality.sign.to_hz, event_duration(quality.survey.tail),
                       1 / check.threshold);
}

std::string quality_warning(const ChannelQuality& quality, const QualityCheck& check)
{
    const ChannelSurvey& s = quality.survey;
    const std::string name = check.name;
    if (name == "zero_shift")
        return format_text("zero shift: the mean of the record's last %g %% (%.4g G) differs from its pre-event mean "
                           "(%.4g G) by ",
                           100 * tail_fraction, tail_mean(s.tail), pre_event_baseline(s.pre_event)) +
               percent(*check.figure) + format_text(" of the peak, %.4g G (more than ", s.extremes.peak) +
               percent(check.threshold) + ")";
    if (name == "velocity_drift")
        return format_text("zero shift: the velocity still changes by %.3g m/s over the record's last %g %%, ",
                           velocity_change_over_tail(s.tail) * standard_gravity, 100 * tail_fraction) +
               percent(*check.figure) +
               format_text(" of the peak velocity, %.3g m/s (more than ", s.tail.peak_velocity * standard_gravity) +
               percent(check.threshold) + ")";
    if (name == "clipping") return clipping_warning(quality, check);
    return sign_warning(quality, check);
}

}  // namespace

std::vector<std::string> quality_warnings(const ChannelQuality& quality)
{
    std::vector<std::string> warnings;
    for (const QualityCheck& check : quality.checks)
        if (check.raised) warnings.push_back(quality_warning(quality, check));
    return warnings;
}

std::string offset_window_warning(const OffsetRemoval& removal, const ChannelSurvey& survey)
{
    return format_text("--remove-offset=%g: the first %g s reach into the event (%llu samples, of which only the "
                       "first %llu are before the first that reaches %g %% of the peak): the offset taken off, "
                       "%.4g G, holds part of the shock",
                       removal.seconds, removal.seconds, static_cast<unsigned long long>(survey.offset_samples),
                       static_cast<unsigned long long>(survey.pre_event.count), 100 * event_start_fraction,
                       *survey.offset);
}

namespace {

// A frequency of a --frequencies list outside the record's bounds, where
// the list says it.
std::string listed_frequency_reason(const RunOutcome& o)
{
    const std::string where = shown_name(o.file, Quotes::when_escaped) + ":" + std::to_string(o.line) + ": ";
    if (o.failure == RunFailure::start_too_high)
        return where + format_text("%g Hz is not below %g Hz, a quarter of the sample rate", o.value, o.high);
    return where + format_text("%g Hz is not above %g Hz, the lowest this record takes", o.value, o.low);
}

}  // namespace

std::string failure_reason(const RunOutcome& o, bool resampling)
{
    if (o.line > 0) return listed_frequency_reason(o);
    switch (o.failure) {
    case RunFailure::none:
        break;
    case RunFailure::cannot_open:
        return with_reason("cannot open", o);
    case RunFailure::output_is_input:
        return "output file " + shown_name(o.file, Quotes::when_escaped) + " is the input file";
    case RunFailure::cannot_make_folder:
        return with_reason("cannot create folder", o);
    case RunFailure::cannot_create:
        return with_reason("cannot create", o);
    case RunFailure::cannot_write:
        return with_reason("cannot write", o);
    case RunFailure::too_many_points:
        return "the resampling rate gives too many points";
    case RunFailure::time_error:
        return "time values must ascend (a time goes back)";
    case RunFailure::step_error:
        return format_text("the time step is not constant: dtmax = %.4g, dtmin = %.4g%s", o.high, o.low,
                           resampling ? "" : " (--resample evens it)");
    case RunFailure::count_error:
        return "dt error: fewer than two samples, or no usable time step";
    case RunFailure::read_error:
        return with_reason("cannot read", o);
    case RunFailure::storage_error:
        return with_reason("the record could not be kept in temporary storage", o);
    case RunFailure::damping_not_below_one:
    case RunFailure::damping_negative:
        return "the damping ratio must be >= 0 and < 1";
    case RunFailure::start_too_high:
        return format_text("the starting frequency must be < %g Hz, a quarter of the sample rate", o.high);
    case RunFailure::start_not_positive:
    case RunFailure::start_too_low_for_residual:
        return format_text("the starting frequency must be > %g Hz for this record", o.low);
    case RunFailure::out_of_memory:
        return "not enough memory";
    case RunFailure::record_problem:
        return problem_reason(o.problem, resampling);
    case RunFailure::downsampling:
        return format_text("--resample=%g is below the record's own rate of %g samples/s: a straight-line "
                           "resampling to a lower rate aliases everything above half the new rate (%g Hz); "
                           "--allow-downsampling accepts it",
                           o.low, o.high, o.low / 2);
    case RunFailure::resampling_cap:
        return format_text("resampling takes at most %.0f samples; this record has %.0f", o.high, o.low);
    case RunFailure::spectrum_overflow:
        return format_text("the spectrum overflows at %g Hz: its response is beyond the range of a double", o.value);
    case RunFailure::offset_pre_event_too_short:
        return format_text("--remove-offset: only %.0f sample%s before the first that reaches %g %% of the "
                           "channel's peak; the offset needs at least %.0f (--remove-offset=SECONDS takes the "
                           "mean of the record's first SECONDS instead)",
                           o.low, o.low == 1 ? "" : "s", 100 * event_start_fraction, o.high);
    case RunFailure::offset_window_beyond_record:
        return format_text("--remove-offset=%g: the record spans only %g s", o.low, o.high);
    case RunFailure::channel_folders_clash:
        return "channels " + in_quotes(o.channels[0]) + " and " + in_quotes(o.channels[1]) + " would both write to " +
               in_quotes(o.file);
    }
    return {};
}

std::string failure_text(const std::string& record, const RecordOutcome& outcome)
{
    std::string text = shown_name(record, Quotes::when_escaped);
    const RunOutcome& o = outcome.run;
    if (o.failure == RunFailure::record_problem && o.problem.line > 0) {
        text += ':';
        text += std::to_string(o.problem.line);
    }
    text += ": ";
    if (!outcome.channel.empty()) {
        text += "channel ";
        text += in_quotes(outcome.channel);
        text += ": ";
    }
    text += failure_reason(o, outcome.resampling);
    return text;
}

RecordOutcome channel_failure_outcome(const ChannelFailure& channel)
{
    RecordOutcome outcome;
    outcome.run = channel.run;
    outcome.channel = channel.channel;
    return outcome;
}

std::string progress_text(std::size_t done, std::size_t all, std::uint64_t samples_done,
                          std::uint64_t samples_total)
{
    std::string text = "tarvelin-batch: " + std::to_string(done) + "/" + std::to_string(all) + " records done";
    // Whole percents rounded down: 100 % only once every sample is through.
    if (samples_total > 0)
        text += ", running ones " + std::to_string(samples_done * 100 / samples_total) + "% through their samples";
    return text;
}

}  // namespace tarvelin
