/*
 * Turns a batch's outcomes into the lines its front end prints: a summary line per record and
 * channel, warning lines, failure lines and a progress line. failure_text builds the record, line
 * and channel prefix and leaves the wording to failure_reason, which maps each RunFailure to its
 * message; with_reason adds the file and the system's message where the outcome has them. Every
 * file and channel name goes through shown_name, so unusual characters are quoted or escaped the
 * same way on every line.
 */
#include "batch/report.h"

#include <algorithm>

#include "platform/shown_name.h"
#include "engine/frequency_grid.h"
#include "input/record_problem_text.h"
#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

// "<what> <file>: <the system's reason>", the file left out when it is the
// record itself, which the line names already.
std::string with_reason(const char* what, const PhaseOutcome& outcome)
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

}  // namespace

std::string verdict_text(const RequirementVerdict& verdict)
{
    const char* word = verdict_word(verdict.verdict);
    // A missing worst low margin is worded as no natural frequency inside the required range, and
    // this is checked before the incomplete case.
    if (!verdict.worst_low_db) return format_text("requirement %s (no natural frequency in its range)", word);
    // An incomplete verdict shows the span actually checked against the span required.
    if (verdict.verdict == Verdict::incomplete)
        return format_text("requirement %s (checked %g-%g Hz of %g-%g Hz)", word, *verdict.checked_from_hz,
                           *verdict.checked_to_hz, verdict.required_from_hz, verdict.required_to_hz);
    // %+.2f always prints the sign, e.g. "margins +1.25 to -0.50 dB".
    return format_text("requirement %s (margins %+.2f to %+.2f dB)", word, *verdict.worst_low_db,
                       *verdict.worst_high_db);
}

// Clauses follow in a fixed order: rate note, verdict, coverage, half-sine fit, then the record's
// warnings before the channel's own; each optional clause is left out when absent.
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
    if (channel.half_sine)
        line += format_text(", half-sine %.4g G %.4g ms (over-test %.3g at %.4g Hz)", channel.half_sine->amplitude_g,
                            channel.half_sine->duration_ms, channel.half_sine->max_overtest,
                            channel.half_sine->max_overtest_hz);
    for (const std::string& warning : warnings) line += "; warning: " + warning;
    for (const std::string& warning : channel.warnings) line += "; warning: " + warning;
    return line;
}

std::string warning_line(const std::string& record, const std::string& warning)
{
    return "tarvelin-batch: " + shown_name(record, Quotes::when_escaped) + ": warning: " + warning;
}

namespace {

// A frequency of a --frequencies list outside the record's bounds, where
// the list says it.
std::string listed_frequency_reason(const PhaseOutcome& o)
{
    // The prefix reads "file:line: ", pointing at the list entry that failed.
    const std::string where = shown_name(o.file, Quotes::when_escaped) + ":" + std::to_string(o.line) + ": ";
    // Only start_too_high is worded against the high bound; every other failure with a line is
    // worded against the low bound.
    if (o.failure == RunFailure::start_too_high)
        return where + format_text("%g Hz is not below %g Hz, a quarter of the sample rate", o.value, o.high);
    return where + format_text("%g Hz is not above %g Hz, the lowest this record takes", o.value, o.low);
}

}  // namespace

std::string failure_reason(const PhaseOutcome& o, bool resampling)
{
    // A positive line marks a failure from a listed frequency, which takes this wording whatever
    // the failure kind.
    if (o.line > 0) return listed_frequency_reason(o);
    switch (o.failure) {
    // These kinds get no wording here: they break out of the switch and end with an empty reason.
    case RunFailure::none:
    // Failures of samples in memory, which a record never gives.
    case RunFailure::no_channels:
    case RunFailure::sample_rate_not_positive:
    case RunFailure::sample_not_finite:
    case RunFailure::fatigue_exponent_not_finite:
    case RunFailure::fatigue_constant_not_positive:
    case RunFailure::octave_fraction_out_of_range:
    case RunFailure::bandwidth_not_positive:
    case RunFailure::stop_below_start:
    case RunFailure::frequencies_not_ascending:
    case RunFailure::too_many_frequencies:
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
        // The --resample hint is added only when the record was not resampled.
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
        // E.g. --resample=1000 on a record of 2000 samples/s warns of aliasing above 500 Hz, half
        // the new rate.
        return format_text("--resample=%g is below the record's own rate of %g samples/s: a straight-line "
                           "resampling to a lower rate aliases everything above half the new rate (%g Hz); "
                           "--allow-downsampling accepts it",
                           o.low, o.high, o.low / 2);
    case RunFailure::resampling_cap:
        // %.0f prints both counts as whole numbers, though they arrive as doubles.
        return format_text("resampling takes at most %.0f samples; this record has %.0f", o.high, o.low);
    case RunFailure::spectrum_overflow:
        return format_text("the spectrum overflows at %g Hz: its response is beyond the range of a double", o.value);
    case RunFailure::offset_pre_event_too_short:
        // low holds the samples found before the event and high the number needed; a count of
        // exactly 1 drops the plural s.
        return format_text("--remove-offset: only %.0f sample%s before the first that reaches %g %% of the "
                           "channel's peak; the offset needs at least %.0f (--remove-offset=SECONDS takes the "
                           "mean of the record's first SECONDS instead)",
                           o.low, o.low == 1 ? "" : "s", 100 * event_start_fraction, o.high);
    case RunFailure::offset_window_beyond_record:
        return format_text("--remove-offset=%g: the record spans only %g s", o.low, o.high);
    case RunFailure::no_pseudo_velocity:
        return "--fit-half-sine: the pseudo-velocity spectrum is nowhere above 0, so no half-sine envelopes it";
    case RunFailure::channel_folders_clash:
        return "channels " + in_quotes(o.channels[0]) + " and " + in_quotes(o.channels[1]) + " would both write to " +
               in_quotes(o.file);
    }
    // Reached by the kinds that break out of the switch, giving an empty reason.
    return {};
}

std::string failure_text(const std::string& record, const RecordOutcome& outcome)
{
    std::string text = shown_name(record, Quotes::when_escaped);
    const PhaseOutcome& o = outcome.run;
    // Only a record problem with a positive line adds ":line" after the record's name, e.g.
    // "name:12: ...".
    if (o.failure == RunFailure::record_problem && o.problem.line > 0) {
        text += ':';
        text += std::to_string(o.problem.line);
    }
    text += ": ";
    // The channel prefix appears only when the outcome names a channel.
    if (!outcome.channel.empty()) {
        text += "channel ";
        text += in_quotes(outcome.channel);
        text += ": ";
    }
    text += failure_reason(o, outcome.resampling);
    return text;
}

std::string progress_text(std::size_t done, std::size_t all, std::uint64_t samples_done,
                          std::uint64_t samples_total)
{
    // E.g. 3 of 10 records done with 1500 of 6000 samples stepped gives "3/10 records done,
    // running ones 25% through their samples".
    std::string text = "tarvelin-batch: " + std::to_string(done) + "/" + std::to_string(all) + " records done";
    // Whole percents rounded down: 100 % only once every sample is through.
    if (samples_total > 0)
        text += ", running ones " + std::to_string(samples_done * 100 / samples_total) + "% through their samples";
    return text;
}

}  // namespace tarvelin
