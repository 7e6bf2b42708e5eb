#pragma once
#include <cstdio>
#include <string>

namespace tarvelin {

// Where temporary files go: $TMPDIR when set, else the system's temporary
// directory, else the current one.
std::string temporary_directory();

// A new file in dir for reading and writing that no one else can open and
// that the system deletes when it is closed, even if the program is killed.
// Null, with errno set, when it cannot be made.
std::FILE* open_unnamed_file(const std::string& dir);

}  // namespace tarvelin
