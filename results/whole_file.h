#pragma once
#include <string>

namespace tarvelin {

// The whole of a file into text, or false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& text);

}  // namespace tarvelin
