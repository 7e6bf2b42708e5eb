/*
 * Reads a small text file of the user's line by line and keeps each line that still holds text
 * once a '#' comment and the blanks around it are cut off, with its number counted from 1.
 * content_of does the cutting for read_content_lines, which appends to the caller's vector.
 */
#include "batch/commented_lines.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/shown_name.h"

namespace tarvelin {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string content_of(std::string line)
{
    // With no '#', find gives npos and substr keeps the whole line. Trimming then works from both
    // ends, so "  12.5 # first" gives "12.5".
    line = line.substr(0, line.find('#'));
    std::size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    std::size_t end = line.size();
    while (end > begin && is_blank(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

}  // namespace

std::string read_content_lines(const std::string& path, std::vector<ContentLine>& lines)
{
    // Cleared first so that a failed open that set no errno still gets a reason, ENOENT's text.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + shown_name(path, Quotes::always) + ": " + std::strerror(errno != 0 ? errno : ENOENT);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A spreadsheet's text export may begin with a byte order mark.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string text = content_of(line);
        if (!text.empty()) lines.push_back({number, std::move(text)});
    }
    // Only bad() counts as a read failure; the eof and fail flags that end the getline loop do
    // not.
    if (in.bad()) return "cannot read " + shown_name(path, Quotes::when_escaped);
    return {};
}

}  // namespace tarvelin
