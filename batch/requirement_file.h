#pragma once
#include <string>

#include "engine/random_vibration.h"
#include "results/requirement.h"

namespace tarvelin {

// Reads a --requirement file: one breakpoint a line, a frequency (Hz) and a
// level (G) separated as a record's fields are (blanks or tabs, ',' or
// ';'; with decimal_comma, numbers have a decimal comma and ',' no longer
// separates), '#' starting a comment. A line before the first breakpoint
// that holds no number at all is a header. Every frequency and level is a
// finite number above 0, the frequencies ascend, and there are at least
// two breakpoints. Returns "" with the requirement filled, or the first
// error, located as a compiler would locate it: "req.txt:4: level '0' is
// not above 0".
std::string read_requirement(const std::string& path, bool decimal_comma, Requirement& requirement);

// Reads a --test-psd file by the same rules, a frequency (Hz) and an
// acceleration spectral density (g^2/Hz) a line.
std::string read_test_psd(const std::string& path, bool decimal_comma, TestPsd& psd);

}  // namespace tarvelin
