#pragma once
#include <cstdio>

namespace tarvelin {

// Writes to an open file, formatted as format_text does. Write errors are
// left in the stream's error flag, which the file's owner tests when it
// closes the file.
void print_to(std::FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tarvelin
