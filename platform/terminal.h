#pragma once
#include <cstddef>

namespace tarvelin {

// True when standard error is a terminal, where a line may be drawn over
// itself.
bool stderr_is_terminal();

// The width in columns of the terminal standard error writes to, asked
// afresh at each call as the window may have been resized; 0 when unknown.
std::size_t stderr_columns();

}  // namespace tarvelin
