#pragma once
#include <string>
#include <vector>

#include "engine/oscillator_bank.h"

namespace tarvelin {

// How a record's natural frequencies are asked for, beside the start, the
// spacing and the stop of RecordChoices: a list of one's own. The grid is
// built from them, for both front ends, in run/record_grid.

// A natural frequency of a list of one's own, with the line it came from
// so that an error can point at it.
struct ListedFrequency {
    double hz = 0.0;
    int line = 0;
};

// The frequencies of a list file, ascending, at most max_channels of them.
struct FrequencyList {
    std::string file;  // as given
    std::vector<ListedFrequency> entries;
};

}  // namespace tarvelin
