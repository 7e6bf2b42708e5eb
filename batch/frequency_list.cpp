/*
 * Turns a --frequencies file into a FrequencyList. read_content_lines supplies the comment-free
 * lines, check_line parses each one and judges it against the entries kept so far, and the first
 * bad line stops the read, prefixed with the file and that line's number.
 */
#include "batch/frequency_list.h"

#include "batch/commented_lines.h"
#include "platform/shown_name.h"
#include "input/number_text.h"
#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

// "" when the line's frequency is good, else why not.
std::string check_line(const std::string& text, const FrequencyList& list, double& hz)
{
    const std::string shown = shown_name(text, Quotes::always);
    if (!parse_real_token(text, hz)) return shown + " is not a number";
    if (!(hz > 0)) return shown + " is not above 0";
    if (!list.entries.empty() && !(hz > list.entries.back().hz))
        return shown + " does not ascend (line " + std::to_string(list.entries.back().line) + " has " +
               shortest_text(list.entries.back().hz) + ")";
    // The count is checked before the push, so with max_channels entries already kept, the next
    // good frequency is refused.
    if (list.entries.size() >= static_cast<std::size_t>(max_channels))
        return format_text("more than %d frequencies", max_channels);
    return {};
}

}  // namespace

std::string read_frequency_list(const std::string& path, FrequencyList& list)
{
    std::vector<ContentLine> lines;
    const std::string unread = read_content_lines(path, lines);
    if (!unread.empty()) return unread;
    // Set before the loop, so on a later error the list keeps its file and the entries read up to
    // then.
    list.file = path;
    const std::string where = shown_name(path, Quotes::when_escaped);
    for (const ContentLine& line : lines) {
        double hz = 0.0;
        const std::string error = check_line(line.text, list, hz);
        if (!error.empty()) return where + ":" + std::to_string(line.number) + ": " + error;
        list.entries.push_back({hz, line.number});
    }
    if (list.entries.empty()) return where + ": no frequency in the file";
    return {};
}

}  // namespace tarvelin
