#pragma once
#include <cstddef>

namespace tarvelin {

// The result files' number format, "%W.4e" with the program's three-digit
// exponent, written without the general formatter: a 20000-frequency run
// writes 200000 of them. The text is format_text's to the byte: a value is
// rounded here only when it lies clearly away from a rounding tie, and
// anything else (near ties, zeros' signs aside, infinities, NaNs, very large
// or small magnitudes) is handed to format_text.
//
// Writes the text right-justified in width characters (0 to 40) to out,
// which holds at least e4_text_capacity bytes, and returns its length (no
// terminator).
inline constexpr std::size_t e4_text_capacity = 64;
std::size_t write_e4(char* out, double value, int width);

}  // namespace tarvelin
