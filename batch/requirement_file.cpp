#include "batch/requirement_file.h"

#include <algorithm>
#include <vector>

#include "batch/commented_lines.h"
#include "platform/shown_name.h"
#include "input/strict_record.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

bool holds_a_number(const std::vector<std::string>& fields, bool decimal_comma)
{
    double ignored = 0.0;
    return std::any_of(fields.begin(), fields.end(),
                       [&](const std::string& f) { return record_number(f, decimal_comma, ignored); });
}

// "" when the line's breakpoint is good, else why not.
std::string check_point(const std::vector<std::string>& fields, bool decimal_comma, const Requirement& requirement,
                        int previous_line, RequirementPoint& point)
{
    if (fields.size() != 2)
        return "expected a frequency and a level, found " + std::to_string(fields.size()) + " fields";
    const char* names[] = {"frequency", "level"};
    double values[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string shown = shown_name(fields[k], Quotes::always);
        if (!record_number(fields[k], decimal_comma, values[k])) return std::string(names[k]) + " " + shown + " is not a number";
        if (!(values[k] > 0)) return std::string(names[k]) + " " + shown + " is not above 0";
    }
    point = {values[0], values[1]};
    if (!requirement.points.empty() && !(point.freq_hz > requirement.points.back().freq_hz))
        return "frequency " + shown_name(fields[0], Quotes::always) + " does not ascend (line " +
               std::to_string(previous_line) + " has " + shortest_text(requirement.points.back().freq_hz) + ")";
    return {};
}

}  // namespace

std::string read_requirement(const std::string& path, bool decimal_comma, Requirement& requirement)
{
    std::vector<ContentLine> lines;
    const std::string unread = read_content_lines(path, lines);
    if (!unread.empty()) return unread;
    requirement.file = path;
    const std::string where = shown_name(path, Quotes::when_escaped);
    int previous_line = 0;
    for (const ContentLine& line : lines) {
        const std::vector<std::string> fields = record_fields(line.text, decimal_comma);
        // A header names the columns: only the first line may, and it holds no number.
        if (&line == &lines.front() && !holds_a_number(fields, decimal_comma)) continue;
        RequirementPoint point;
        const std::string error = check_point(fields, decimal_comma, requirement, previous_line, point);
        if (!error.empty()) return where + ":" + std::to_string(line.number) + ": " + error;
        requirement.points.push_back(point);
        previous_line = line.number;
    }
    if (requirement.points.size() < 2)
        return where + ": a requirement needs at least two breakpoints, the file has " +
               std::to_string(requirement.points.size());
    return {};
}

}  // namespace tarvelin
