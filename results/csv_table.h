#pragma once
#include <string>
#include <vector>

namespace tarvelin {

// The fields of a CSV text, line by line, quotes undone ("a ""b""" is
// a "b"); a quoted field may hold commas and line ends. Windows line ends
// are taken; a last line without its end counts.
std::vector<std::vector<std::string>> csv_rows(const std::string& text);

}  // namespace tarvelin
