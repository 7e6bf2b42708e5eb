#include "batch/frequency_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "batch/report.h"
#include "input/number_text.h"
#include "platform/format.h"
#include "results/shortest_number.h"

namespace tarvelin {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The line without its comment and the blanks around what is left.
std::string content_of(std::string line)
{
    line = line.substr(0, line.find('#'));
    std::size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    std::size_t end = line.size();
    while (end > begin && is_blank(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

// "" when the line's frequency is good, else why not.
std::string check_line(const std::string& text, const FrequencyList& list, double& hz)
{
    const std::string shown = shown_name(text, Quotes::always);
    if (!parse_real_token(text, hz)) return shown + " is not a number";
    if (!(hz > 0)) return shown + " is not above 0";
    if (!list.entries.empty() && !(hz > list.entries.back().hz))
        return shown + " does not ascend (line " + std::to_string(list.entries.back().line) + " has " +
               shortest_text(list.entries.back().hz) + ")";
    if (list.entries.size() >= static_cast<std::size_t>(max_channels))
        return format_text("more than %d frequencies", max_channels);
    return {};
}

}  // namespace

std::string read_frequency_list(const std::string& path, FrequencyList& list)
{
    const std::string where = shown_name(path, Quotes::when_escaped);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + shown_name(path, Quotes::always) + ": " + std::strerror(errno != 0 ? errno : ENOENT);
    list.file = path;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A spreadsheet's text export may begin with a byte order mark.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        const std::string text = content_of(line);
        if (text.empty()) continue;
        double hz = 0.0;
        const std::string error = check_line(text, list, hz);
        if (!error.empty()) return where + ":" + std::to_string(number) + ": " + error;
        list.entries.push_back({hz, number});
    }
    if (in.bad()) return "cannot read " + where;
    if (list.entries.empty()) return where + ": no frequency in the file";
    return {};
}

}  // namespace tarvelin
