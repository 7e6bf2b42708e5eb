#pragma once
#include <string>

namespace tarvelin {

// The whole of a file into text, or false when it cannot be opened or read.
// Only a regular file is read: anything else (a named pipe, a device) is
// refused without waiting on it, as read_regular_file tells apart.
bool read_whole_file(const std::string& path, std::string& text);

enum class WholeFileRead { read, not_regular, failed };

// read_whole_file, telling a name that reaches something other than a
// regular file (which may be a pipe that would never end) from one that
// cannot be read.
WholeFileRead read_regular_file(const std::string& path, std::string& text);

}  // namespace tarvelin
