/*
 * Turns a RecordProblem into one English sentence: problem_reason picks the wording by the
 * problem's kind and fills it from the problem's fields, while the helpers build the shared pieces
 * (quoted text, field counts, separator names, columns). Kinds that use p.text quote it through
 * in_quotes, and the resampling flag only decides whether hints at --resample and --sample-rate
 * are added.
 */
#include "input/record_problem_text.h"

#include <system_error>

#include "platform/format.h"
#include "platform/shown_name.h"

namespace tarvelin {

namespace {

// Every piece of record text quoted in a message goes through shown_name with quotes always on.
std::string in_quotes(std::string_view text) { return shown_name(text, Quotes::always); }

// Any separator other than a comma or semicolon, a tab for one, is named blanks.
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

// Only a count of exactly one is singular: 0 gives "0 fields", 1 gives "1 field".
std::string fields_text(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " field" : " fields");
}

// What a sample line must have, and the line that set it.
std::string expected_fields(const RecordProblem& p)
{
    std::string text = "expected " + fields_text(p.expected) + " separated by " + separator_name(p.separator);
    // An expected_line of 0 means no line set the count, so the reference is left out.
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

}  // namespace

std::string problem_reason(const RecordProblem& p, bool resampling)
{
    // Only not_a_number and out_of_range use this bare column number; unit problems use
    // column_text, which adds the column's name.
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
        // A positive printed_unit chooses the longer message naming the time stamps' precision;
        // "%%" prints a single percent sign.
        if (p.printed_unit > 0)
            return format_text("step %g s differs from %g s by more than 5 %%, and not every step lies within "
                               "%g s (one unit of the time stamps' last printed digit) of the mean step%s",
                               p.value, p.other, p.printed_unit,
                               resampling ? "" : " (--resample evens the steps; --sample-rate states the rate)");
        return format_text("step %g s differs from %g s by more than 5 %%%s", p.value, p.other,
                           resampling ? "" : " (--resample evens the steps)");
    case RecordProblemKind::line_too_long:
        // The cast matches %llu whatever the integer type of count.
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
        // p.error is read as an errno value, so the generic category gives its system message.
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
    // Reached for none and for any kind value the switch does not list.
    return {};
}

}  // namespace tarvelin
