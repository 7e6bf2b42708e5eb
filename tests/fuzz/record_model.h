// A slow, obvious model of how tarvelin-batch reads a record, written apart
// from the reader it judges: the whole text split into lines, each line
// trimmed and split into fields with the standard library, every field
// judged by the number model. Either every sample it keeps (a value that
// is not a number as NaN, its channel failed at its first such line), or
// the first line that stops the record and why.
#pragma once

#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/strict_record.h"
#include "number_model.h"

namespace model {

struct RecordRead {
    tarvelin::RecordProblemKind problem = tarvelin::RecordProblemKind::none;
    std::uint64_t line = 0;
    std::vector<std::vector<double>> rows;  // time, then every value column
    std::vector<std::uint64_t> channel_lines;  // per value column: the line that failed it, 0 if none
    std::vector<tarvelin::RecordProblemKind> channel_problems;
    std::uint64_t cut_off = 0;  // a short last line without a line break, dropped
    std::uint64_t first_sample_line = 0;
};

constexpr std::string_view blanks = " \t\r\v\f";

inline std::string_view trimmed(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

inline std::vector<std::string_view> split_fields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    if (separator == ' ') {
        std::size_t at = 0;
        while ((at = line.find_first_not_of(blanks, at)) != std::string_view::npos) {
            const std::size_t end = std::min(line.size(), line.find_first_of(blanks, at));
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
        return fields;
    }
    for (;;) {
        const std::size_t sep = line.find(separator);
        fields.push_back(trimmed(line.substr(0, sep)));
        if (sep == std::string_view::npos) return fields;
        line.remove_prefix(sep + 1);
    }
}

enum class Field { number, not_number, too_large };

inline Field judge_field(std::string_view field, bool decimal_comma, double& value)
{
    std::string text(field);
    if (decimal_comma) {
        if (text.find('.') != std::string::npos) return Field::not_number;
        for (char& c : text)
            if (c == ',') c = '.';
    }
    if (text.find('\0') != std::string::npos || !is_number(text)) return Field::not_number;
    return value_of(text, value) ? Field::number : Field::too_large;
}

inline char separator_of(std::string_view line, bool decimal_comma)
{
    if (line.find(';') != std::string_view::npos) return ';';
    if (!decimal_comma && line.find(',') != std::string_view::npos) return ',';
    return ' ';  // spaces and tabs alike
}

// Decimals of a time printed in fixed notation, -1 for any other.
inline int fixed_decimals(std::string_view field, bool decimal_comma)
{
    for (char c : field)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return -1;
    const std::size_t point = field.find(decimal_comma ? ',' : '.');
    return point == std::string_view::npos ? 0 : static_cast<int>(field.size() - point - 1);
}

inline double printed_tolerance(double unit, double first, double last)
{
    return unit * (1 + 1e-9) + 8 * DBL_EPSILON * std::max(std::fabs(first), std::fabs(last));
}

inline RecordRead read_record(std::string_view text, bool decimal_comma, bool even_steps)
{
    using Kind = tarvelin::RecordProblemKind;
    RecordRead read;
    skip_byte_order_mark(text);
    std::vector<std::string_view> lines;
    const bool last_unbroken = !text.empty() && text.back() != '\n';
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    const auto stop = [&](Kind kind, std::uint64_t line) {
        read.problem = kind;
        read.line = line;
        read.rows.clear();
        return read;
    };
    char separator = ' ';
    bool trailing = false;          // every line may end with the separator
    std::uint64_t empty_row = 0;    // the first of the rows of separators alone met last
    std::size_t columns = 0;
    std::uint64_t first_line = 0;
    double dtmin = 1e90, dtmax = -1e90;
    // Time stamps even as printed, once the 5 % rule broke.
    int first_decimals = -1, decimals = -1;
    double unit = 0;
    std::uint64_t broke_line = 0, dtmin_line = 0, dtmax_line = 0;
    for (std::uint64_t n = 1; n <= lines.size(); ++n) {
        std::string_view line = trimmed(lines[n - 1]);
        // A carriage return inside a line ends a line of its own, which is refused.
        if (line.find('\r') != std::string_view::npos) return stop(Kind::lone_carriage_return, n);
        if (line.empty() || line[0] == '#' || line[0] == '%') continue;
        if (columns == 0) {
            const std::string_view first = line.substr(0, line.find_first_of(decimal_comma ? " \t\r\v\f;" : " \t\r\v\f;,"));
            double ignored;
            if (judge_field(first, decimal_comma, ignored) == Field::not_number) continue;  // a header
            separator = separator_of(line, decimal_comma);
            trailing = separator != ' ' && line.back() == separator;
        } else if (separator != ' ' && line.find_first_not_of(std::string(blanks) + separator) == std::string_view::npos) {
            if (empty_row == 0) empty_row = n;
            continue;
        }
        // A row of separators alone before this line: its empty time stops the record.
        if (empty_row != 0) return stop(Kind::not_a_number, empty_row);
        if (trailing && line.back() == separator) line = trimmed(line.substr(0, line.size() - 1));
        std::vector<double> row;
        const std::vector<std::string_view> fields = split_fields(line, separator);
        std::vector<Field> judged;
        for (std::string_view field : fields) {
            double value = 0;
            judged.push_back(judge_field(field, decimal_comma, value));
            row.push_back(judged.back() == Field::number ? value : std::nan(""));
        }
        const auto time_problem = [&] { return judged[0] == Field::too_large ? Kind::out_of_range : Kind::not_a_number; };
        const bool unbroken = last_unbroken && n == lines.size();
        if (judged[0] != Field::number && (columns == 0 || !unbroken)) return stop(time_problem(), n);
        if (columns != 0 && unbroken && row.size() < columns) {
            read.cut_off = n;
            break;
        }
        if (row.size() == 1) return stop(Kind::time_without_value, n);
        if (columns == 0) {
            columns = row.size();
            first_line = n;
            read.first_sample_line = n;
            read.channel_lines.assign(columns - 1, 0);
            read.channel_problems.assign(columns - 1, Kind::none);
        }
        if (row.size() != columns) return stop(Kind::field_count, n);
        if (judged[0] != Field::number) return stop(time_problem(), n);
        for (std::size_t k = 1; k < columns; ++k) {
            if (judged[k] == Field::number || read.channel_lines[k - 1] != 0) continue;
            read.channel_lines[k - 1] = n;
            read.channel_problems[k - 1] = judged[k] == Field::too_large ? Kind::out_of_range : Kind::not_a_number;
        }
        const int row_decimals = fixed_decimals(fields[0], decimal_comma);
        if (read.rows.empty()) first_decimals = row_decimals;
        if (!read.rows.empty()) {
            const double previous = read.rows.back()[0];
            if (row[0] < previous) return stop(Kind::time_goes_back, n);
            const double step = row[0] - previous;
            const bool widened = step < dtmin || step > dtmax;
            if (step < dtmin) dtmin = step, dtmin_line = n;
            if (step > dtmax) dtmax = step, dtmax_line = n;
            if (unit == 0 && widened && even_steps && dtmin < 0.95 * dtmax) {
                if (row_decimals < 0 || row_decimals > 300 || row_decimals != first_decimals)
                    return stop(Kind::uneven_step, n);
                decimals = row_decimals;
                unit = std::pow(10.0, -decimals);
                broke_line = n;
            }
            if (unit != 0) {
                if (row_decimals != decimals) return stop(Kind::uneven_step, broke_line);
                if (widened && dtmax - dtmin > 2 * printed_tolerance(unit, read.rows.front()[0], row[0]))
                    return stop(Kind::uneven_step, n);
            }
        }
        read.rows.push_back(row);
    }
    if (read.rows.empty()) return stop(Kind::no_samples, 0);
    if (read.rows.size() == 1) return stop(Kind::one_sample, first_line);
    if (unit != 0) {
        const double first = read.rows.front()[0], last = read.rows.back()[0];
        const double mean = (last - first) / static_cast<double>(read.rows.size() - 1);
        const double tolerance = printed_tolerance(unit, first, last);
        const bool low = !(mean - dtmin <= tolerance), high = !(dtmax - mean <= tolerance);
        if (low && (!high || dtmin_line < dtmax_line)) return stop(Kind::uneven_step, dtmin_line);
        if (high) return stop(Kind::uneven_step, dtmax_line);
    }
    const double dt = (read.rows.back()[0] - read.rows.front()[0]) / static_cast<double>(read.rows.size() - 1);
    if (dt == 0 || !std::isfinite(dt) || !std::isfinite(1 / dt)) return stop(Kind::no_time_step, 0);
    return read;
}

}  // namespace model
