#pragma once
#include <string>
#include <vector>

namespace tarvelin {

// A line of a small text file of the user's (a list of frequencies, a
// requirement) that says something, and where it is.
struct ContentLine {
    int number = 0;  // counting from 1
    std::string text;
};

// The file's lines without anything from a '#' on and without the blanks
// around what is left, blank and comment lines left out, a byte order mark
// at its start dropped. Returns "" with lines filled, or why the file could
// not be read ("cannot open 'f.txt': No such file or directory").
std::string read_content_lines(const std::string& path, std::vector<ContentLine>& lines);

}  // namespace tarvelin
