/*
 * Reads a --fds-life file into LifeEvent pairs of folder and occurrence count. Each content line
 * is split by the record reader's field rules, so decimal_comma changes both the separators and
 * the number grammar. Events are appended to whatever the vector already held.
 */
#include "batch/life_file.h"

#include "batch/commented_lines.h"
#include "platform/shown_name.h"
#include "input/strict_record.h"

namespace tarvelin {

std::string read_life_file(const std::string& path, bool decimal_comma, std::vector<LifeEvent>& events)
{
    std::vector<ContentLine> lines;
    const std::string unread = read_content_lines(path, lines);
    if (!unread.empty()) return unread;
    const std::string where = shown_name(path, Quotes::when_escaped);
    for (const ContentLine& line : lines) {
        const std::string at = where + ":" + std::to_string(line.number) + ": ";
        const std::vector<std::string> fields = record_fields(line.text, decimal_comma);
        // A folder name holding a separator splits into more than two fields and is refused here
        // with the count it gave.
        if (fields.size() != 2)
            return at + "expected a result folder and a number of occurrences, found " +
                   std::to_string(fields.size()) + " fields";
        double occurrences = 0.0;
        const std::string shown = shown_name(fields[1], Quotes::always);
        if (!record_number(fields[1], decimal_comma, occurrences)) return at + "occurrences " + shown + " is not a number";
        // The negated comparison refuses NaN, zero and negatives alike. Counts beyond 1e300,
        // infinity among them, are refused with the same message.
        if (!(occurrences > 0) || occurrences > 1e300) return at + "occurrences " + shown + " is not above 0";
        events.push_back({fields[0], occurrences});
    }
    if (events.empty()) return where + ": a life needs at least one event, the file has none";
    return {};
}

}  // namespace tarvelin
