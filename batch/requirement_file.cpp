/*
 * Reads a file of breakpoints into a Requirement or a TestPsd. read_breakpoints takes the file's
 * content lines, skips a first line that holds no number as a header, and has check_point test
 * each other line against the points already accepted. The first failing line ends the read, and
 * its message is prefixed with the shown path and the line's number. The public readers write to
 * their output only after every line has passed.
 */
#include "batch/requirement_file.h"

#include <algorithm>
#include <vector>

#include "batch/commented_lines.h"
#include "platform/shown_name.h"
#include "input/strict_record.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

// True when at least one field parses as a number; the parsed value is thrown away.
bool holds_a_number(const std::vector<std::string>& fields, bool decimal_comma)
{
    double ignored = 0.0;
    return std::any_of(fields.begin(), fields.end(),
                       [&](const std::string& f) { return record_number(f, decimal_comma, ignored); });
}

struct Breakpoint {
    double freq_hz;
    double level;
};

// "" when the line's breakpoint is good, else why not.
std::string check_point(const std::vector<std::string>& fields, bool decimal_comma,
                        const std::vector<Breakpoint>& points, int previous_line, Breakpoint& point)
{
    // Exactly two fields are allowed, so a lone value and a third column are both errors.
    if (fields.size() != 2)
        return "expected a frequency and a level, found " + std::to_string(fields.size()) + " fields";
    const char* names[] = {"frequency", "level"};
    double values[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string shown = shown_name(fields[k], Quotes::always);
        if (!record_number(fields[k], decimal_comma, values[k])) return std::string(names[k]) + " " + shown + " is not a number";
        // The negated comparison also rejects NaN, for which v > 0 is false, along with zero and
        // negatives.
        if (!(values[k] > 0)) return std::string(names[k]) + " " + shown + " is not above 0";
    }
    point = {values[0], values[1]};
    // Frequencies must strictly ascend, so 20 after 20 fails. The message names the previous
    // breakpoint's line and gives its frequency as shortest text.
    if (!points.empty() && !(point.freq_hz > points.back().freq_hz))
        return "frequency " + shown_name(fields[0], Quotes::always) + " does not ascend (line " +
               std::to_string(previous_line) + " has " + shortest_text(points.back().freq_hz) + ")";
    return {};
}

// The breakpoints of a file of them; `kind` names what they make, for the
// message when there are fewer than two.
std::string read_breakpoints(const std::string& path, bool decimal_comma, const char* kind,
                             std::vector<Breakpoint>& points)
{
    std::vector<ContentLine> lines;
    // An unreadable file returns read_content_lines' own message, without a line number.
    const std::string unread = read_content_lines(path, lines);
    if (!unread.empty()) return unread;
    const std::string where = shown_name(path, Quotes::when_escaped);
    int previous_line = 0;
    for (const ContentLine& line : lines) {
        const std::vector<std::string> fields = record_fields(line.text, decimal_comma);
        // A header names the columns: only the first line may, and it holds no number.
        if (&line == &lines.front() && !holds_a_number(fields, decimal_comma)) continue;
        Breakpoint point;
        const std::string error = check_point(fields, decimal_comma, points, previous_line, point);
        if (!error.empty()) return where + ":" + std::to_string(line.number) + ": " + error;
        points.push_back(point);
        // Kept so that a later ascent error names the file line of the last accepted breakpoint.
        previous_line = line.number;
    }
    // A file that is empty or has only a header has 0 points here. A single breakpoint also fails,
    // with "the file has 1".
    if (points.size() < 2)
        return where + ": " + kind + " needs at least two breakpoints, the file has " + std::to_string(points.size());
    return {};
}

}  // namespace

std::string read_requirement(const std::string& path, bool decimal_comma, Requirement& requirement)
{
    std::vector<Breakpoint> points;
    const std::string error = read_breakpoints(path, decimal_comma, "a requirement", points);
    if (!error.empty()) return error;
    // Reached only after every line passed, so on any error the requirement is left as it was
    // given.
    requirement.file = path;
    for (const Breakpoint& p : points) requirement.points.push_back({p.freq_hz, p.level});
    return {};
}

std::string read_test_psd(const std::string& path, bool decimal_comma, TestPsd& psd)
{
    std::vector<Breakpoint> points;
    const std::string error = read_breakpoints(path, decimal_comma, "a test PSD", points);
    if (!error.empty()) return error;
    // As in read_requirement: written only after a successful read.
    psd.file = path;
    for (const Breakpoint& p : points) psd.points.push_back({p.freq_hz, p.level});
    return {};
}

}  // namespace tarvelin
