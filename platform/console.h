#pragma once
#include <cstdio>
#include <string>

namespace tarvelin {

// Console output: formatted as format_text does, written to standard output.
void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Flushes console output; false when any console write so far has failed.
bool flush_console();

// errno of the first console write that failed, 0 if none did.
int console_write_error();

// Makes sure standard input, output and error hold their places before the
// program opens any file (see console.cpp).
void guard_standard_streams();

// Reads the next whitespace-delimited token of an answer stream. Console output
// is flushed first so the question is visible. False when the stream ends
// before a token starts.
bool read_token(std::FILE* in, std::string& token);

}  // namespace tarvelin
