#pragma once
#include <string>

#include "run/grid_choice.h"

namespace tarvelin {

// Reads a --frequencies file: one natural frequency (Hz) a line in the
// grammar of every number the program reads, blank lines and anything
// after a '#' ignored, each frequency above 0 and above the one before,
// at most max_channels of them. Returns "" with the list filled, or the
// first error, located as a compiler would locate it: "f.txt:7: '12x' is
// not a number". Whether each frequency suits a record is that record's
// own check, once its sample rate is known.
std::string read_frequency_list(const std::string& path, FrequencyList& list);

}  // namespace tarvelin
