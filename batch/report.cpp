#include "batch/report.h"

#include <algorithm>

#include "platform/format.h"

namespace tarvelin {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string escaped(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\\':
        case '\'':
            text += '\\';
            text += c;
            break;
        default:
            if (is_control(static_cast<unsigned char>(c)))
                text += format_text("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                text += c;
        }
    }
    return text;
}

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

}  // namespace

std::string shown_name(std::string_view name, Quotes quotes)
{
    const bool needs_escapes =
        std::any_of(name.begin(), name.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
    if (!needs_escapes && quotes == Quotes::when_escaped) return std::string(name);
    std::string text(1, '\'');
    text += needs_escapes ? escaped(name) : std::string(name);
    text += '\'';
    return text;
}

std::string summary_line(const std::string& record, const std::string& folder, const RecordOutcome& outcome)
{
    std::string line = shown_name(record, Quotes::when_escaped) + ": " + shown_name(folder, Quotes::when_escaped) +
                       ": " +
                       format_text("%d frequencies, peak %.4g G at %.4g Hz", outcome.peak.channel_count,
                                   outcome.peak.peak, outcome.peak.fn);
    for (const std::string& warning : outcome.warnings) line += "; warning: " + warning;
    return line;
}

std::string warning_line(const std::string& record, const std::string& warning)
{
    return "tarvelin-batch: " + shown_name(record, Quotes::when_escaped) + ": warning: " + warning;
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

std::string failure_reason(const RunOutcome& o)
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
        return format_text("the time step is not constant: dtmax = %.4g, dtmin = %.4g (--resample evens it)",
                           o.high, o.low);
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
    }
    return {};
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
